# Compresses one file with gzip: cmake -DIN=file -DOUT=file.gz -P gzip.cmake
file(ARCHIVE_CREATE OUTPUT ${OUT} PATHS ${IN} FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
