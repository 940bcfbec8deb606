# scripts/check-opens fails on a raw open planted outside src/platform, naming
# its file and line, and passes on the tree as it is.
# cmake -DROOT=<repository> -DWORK=<scratch directory> -P check_opens.cmake
set(script ${ROOT}/scripts/check-opens)
file(REMOVE_RECURSE ${WORK})

# Each planted line on its own tree, so each must be found by itself.
set(planted
  "std::ifstream in(path)\;"
  "std::FILE* f = std::fopen(path, \"rb\")\;"
  "int fd = ::open(path, O_RDONLY)\;"
  "return open(path, O_WRONLY | O_CREAT, 0600)\;"
  "int fd = openat(AT_FDCWD, path, O_RDONLY)\;"
  "creat(path, 0600)\;"
  "QFile file(name)\;"
  "QSaveFile file(name)\;")
set(index 0)
foreach(line IN LISTS planted)
  math(EXPR index "${index} + 1")
  set(tree ${WORK}/tree${index})
  # A digit separator keeps the line count too.
  file(WRITE ${tree}/src/app/Planted.cpp "#include <fstream>\nint ms = 30'000; // fopen( in a comment, \"open(\" in a string: neither counts\nvoid planted() { ${line} }\n")
  # The opener itself may open what it likes.
  file(WRITE ${tree}/src/platform/Opener.cpp "int fd = ::open(path, O_RDONLY);\n")
  file(MAKE_DIRECTORY ${tree}/sim)
  execute_process(COMMAND python3 ${script} --root ${tree} RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "check-opens passed a planted raw open: ${line}")
  endif()
  string(FIND "${out}" "src/app/Planted.cpp:3:" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check-opens did not name src/app/Planted.cpp:3 for ${line}:\n${out}")
  endif()
  string(FIND "${out}" "Opener.cpp" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "check-opens named the opener of src/platform:\n${out}")
  endif()
endforeach()

execute_process(COMMAND python3 ${script} --root ${ROOT} RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check-opens fails on the tree:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
