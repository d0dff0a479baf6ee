# Turns one file into a C++ source holding its SHA-256 in lowercase hexadecimal.
file(SHA256 ${IN} sum)
file(WRITE ${OUT} "#include <string_view>\nnamespace orvelo::embedded {\nstd::string_view ${SYMBOL}() { return \"${sum}\"; }\n}  // namespace orvelo::embedded\n")
