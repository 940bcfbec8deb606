# The README and the sources describe this program only: no words about another
# one that it would follow. cmake -DROOT=<repository> -P check_wording.cmake
file(GLOB_RECURSE files
  ${ROOT}/README.md
  ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/src/*.html
  ${ROOT}/sim/*.cpp ${ROOT}/sim/*.h
  ${ROOT}/bench/*.cpp ${ROOT}/scripts/*)
set(phrases "the original" "original program" "original menu" "always had it" "the old program")
set(found "")
foreach(f ${files})
  file(READ ${f} text)
  string(TOLOWER "${text}" lower)
  foreach(p ${phrases})
    string(FIND "${lower}" "${p}" at)
    if(NOT at EQUAL -1)
      file(RELATIVE_PATH rel ${ROOT} ${f})
      list(APPEND found "${rel}: \"${p}\"")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "wording about another program:\n  ${lines}")
endif()
