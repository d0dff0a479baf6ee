# Stand-in for the OCR worker in the extraction tests: the "recognised" text of X.pdf is
# the prepared file X.ocr. When OCR_TRACE names a file, each PDF handed over is appended
# to it.
echo "LANG es-MX"
i=0
while IFS='|' read -r pdf txt; do
  [ -z "$pdf" ] && continue
  i=$((i + 1))
  [ -n "$OCR_TRACE" ] && printf '%s\n' "$pdf" >> "$OCR_TRACE"
  src="${pdf%.*}.ocr"
  if [ -f "$src" ] && cp "$src" "$txt"; then
    echo "OK $i"
  else
    echo "ERR $i sin texto"
  fi
done < "$1"
echo "DONE"
