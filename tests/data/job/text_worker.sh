# Stand-in for the OCR worker in the job tests: the "recognised" text of X.pdf is the file
# X.txt in the folder JOB_TEXTS. Each PDF handed over is appended to JOB_TRACE. The first
# worker started writes its process id to the named pipe JOB_READY, so a test can hold the
# downloads until a background read is under way.
echo "LANG es-MX"
if mkdir "$JOB_TRACE.started" 2>/dev/null; then echo $$ > "$JOB_READY"; fi
i=0
while IFS='|' read -r pdf txt; do
  [ -z "$pdf" ] && continue
  i=$((i + 1))
  printf '%s\n' "$pdf" >> "$JOB_TRACE"
  name="${pdf##*/}"
  if cp "$JOB_TEXTS/${name%.*}.txt" "$txt" 2>/dev/null; then
    echo "OK $i"
  else
    echo "ERR $i sin texto"
  fi
done < "$1"
echo "DONE"
