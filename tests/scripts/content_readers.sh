#!/usr/bin/env bash
# The application's programs link no reader of a page's content: the symbols of those readers
# (what parses content streams, fonts, images and filters) are found in the page process and
# nowhere else. The symbols read from each program's own table; each program must show the
# symbols of what it does link, so that a table without symbols fails rather than passes.
#
#   content_readers.sh PAGE-PROCESS APPLICATION-PROGRAM...
set -uo pipefail
pages=${1:?usage: content_readers.sh PAGE-PROCESS PROGRAM...}
shift
readers='(ShownText|PageDrawing::|PageGlyphs::|PageWeigher|PageWeights::|BoundedDecode::|ContentStream::|CueLetters::|PageContentReader)'

symbols() { nm -C --defined-only "$1" 2>/dev/null; }

bad=0
inside=$(symbols "$pages" | grep -cE "$readers")
if [ "$inside" -eq 0 ]; then
  echo "El proceso de páginas $pages no muestra ninguno de los lectores de contenido."
  bad=1
fi
for program in "$@"; do
  table=$(symbols "$program")
  if ! grep -q 'main' <<<"$table"; then
    echo "El programa $program no muestra sus símbolos."
    bad=1
    continue
  fi
  found=$(grep -E "$readers" <<<"$table")
  if [ -n "$found" ]; then
    echo "El programa $program enlaza lectores del contenido de las páginas:"
    head -20 <<<"$found"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "Ningún programa de la aplicación lee el contenido de las páginas."
exit $bad
