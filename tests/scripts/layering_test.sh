#!/usr/bin/env bash
# layering.sh on made-up trees: each include that crosses a layer, in both spellings (<…> and
# "…") and with the blanks an include may hold, is named and fails the check; the same includes
# where the layers allow them pass.
set -uo pipefail
layering=${1:?usage: layering_test.sh PATH/TO/layering.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A tree where every layer is kept: the page process includes Poppler, the windows Qt and the
# shared window library, the application shell its own headers.
tree() { # folder
  rm -rf "$1"
  mkdir -p "$1"/{pdf,pages/server,signing,profile,forms/reader,platform,ui,document,settings,profilepane,app,tests,bench}
  echo '#include "pdf/PDFFile.h"' >"$1/forms/reader/Reader.cpp"
  printf '#include <poppler/PDFDoc.h>\n#include "poppler/Page.h"\n' >"$1/pages/server/Pages.cpp"
  printf '#include "pages/server/content/ShownText.h"\n' >"$1/pages/server/Server.cpp"
  mkdir -p "$1/tests/pages/server"
  printf '#include "pages/server/content/PageDrawing.h"\n' >"$1/tests/pages/server/DrawingTest.cpp"
  printf '#include <QWidget>\n#include "ui/Brand.h"\n' >"$1/document/Window.cpp"
  printf '#include "app/Shell.h"\n#include <QApplication>\n' >"$1/app/Main.cpp"
}

tree "$work/clean"
out=$(bash "$layering" "$work/clean" 2>&1) || fail "a tree whose layers hold fails: $out"

# file, the header it names (without its delimiters)
crossings=(
  "forms/reader/A.cpp|poppler/PDFDoc.h"
  "pages/B.h|poppler/TextOutputDev.h"
  "signing/C.cpp|goo/GooString.h"
  "document/D.cpp|poppler/Page.h"
  "app/E.cpp|splash/SplashBitmap.h"
  "pdf/F.cpp|QString"
  "platform/G.h|QtCore/QObject"
  "profile/H.cpp|ui/Brand.h"
  "forms/I.cpp|document/Window.h"
  "ui/J.cpp|settings/Pane.h"
  "document/K.cpp|app/Shell.h"
  "signing/L.cpp|pages/server/content/ShownText.h"
  "forms/reader/M.cpp|pages/server/content/PageDrawing.h"
  "document/N.cpp|pages/server/content/PageWeight.h"
)
spellings=('#include <%s>' '#include "%s"' '  #  include   <%s>' '#include"%s"' '	#include	"%s"')
# One tree a spelling, holding every crossing: each is named.
for spelling in "${spellings[@]}"; do
  tree "$work/t"
  for crossing in "${crossings[@]}"; do
    # shellcheck disable=SC2059
    printf "// a header\n$spelling\n" "${crossing#*|}" >"$work/t/${crossing%%|*}"
  done
  if out=$(bash "$layering" "$work/t" 2>&1); then
    fail "a tree of crossings spelt $spelling passes"
  fi
  for crossing in "${crossings[@]}"; do
    file=${crossing%%|*}
    [[ "$out" == *"$file:2:"* ]] || fail "$file including ${crossing#*|} spelt $spelling is not named"
  done
done

[ $failures -eq 0 ] && echo "layering_test: todo en orden"
exit $((failures > 0))
