# Writes a GResource description of the built web UI (DIST) and compiles it into C source (OUT).
# Without a build of the UI the bundle holds one page saying so, so the shell still builds.
file(MAKE_DIRECTORY "${WORK}")
set(root "${DIST}")
if(NOT EXISTS "${DIST}/index.html")
  set(root "${WORK}/placeholder")
  file(MAKE_DIRECTORY "${root}")
  file(WRITE "${root}/index.html"
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Plovendale</title></head>"
    "<body><p>The web UI was not built: run <code>make run</code>.</p></body></html>\n")
endif()
file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*")
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/drelmonte/kestrovantasks/web\">\n")
foreach(f IN LISTS files)
  string(REPLACE "&" "&amp;" escaped "${f}")
  if(f MATCHES "\\.(png|jpg|jpeg|gif|webp|woff2?)$")
    string(APPEND xml "    <file>${escaped}</file>\n")
  else()
    string(APPEND xml "    <file compressed=\"true\">${escaped}</file>\n")
  endif()
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${WORK}/web.gresource.xml" "${xml}")
execute_process(
  COMMAND "${COMPILER}" --sourcedir=${root} --generate-source --c-name=kestrovan_web
          --target=${WORK}/web_resources.c.new ${WORK}/web.gresource.xml
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed")
endif()
file(COPY_FILE "${WORK}/web_resources.c.new" "${OUT}" ONLY_IF_DIFFERENT)
