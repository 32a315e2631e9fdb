# Writes the header that names the commit fwemu was built from. Run at every
# build (cmake -P), it rewrites the header only when the text changes, so an
# unchanged tree rebuilds nothing.
#   -DSOURCE_DIR=<tree> -DOUTPUT=<header> -DPROJECT_VERSION=<x.y.z>
set(Commit "unknown")
find_program(Git git)
if(Git)
  execute_process(COMMAND ${Git} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE Head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE HeadResult ERROR_QUIET)
  if(HeadResult EQUAL 0 AND Head)
    set(Commit ${Head})
    # Changes to tracked files make a build that no commit describes.
    execute_process(COMMAND ${Git} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE Changes RESULT_VARIABLE StatusResult ERROR_QUIET)
    if(StatusResult EQUAL 0 AND NOT Changes STREQUAL "")
      string(APPEND Commit "+changes")
    endif()
  endif()
endif()
set(Text "// Generated at build time by cmake/FwemuVersion.cmake.\n#pragma once\n#define FWEMU_PROJECT_VERSION \"${PROJECT_VERSION}\"\n#define FWEMU_COMMIT \"${Commit}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} Old)
else()
  set(Old "")
endif()
if(NOT Old STREQUAL Text)
  file(WRITE ${OUTPUT} "${Text}")
endif()
