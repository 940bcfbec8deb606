# scripts/check-opens fails on a raw open planted outside src/platform, naming
# its file and line, and passes on the tree as it is.
# cmake -DROOT=<repository> -DWORK=<scratch directory> -P check_opens.cmake
set(script ${ROOT}/scripts/check-opens)
file(REMOVE_RECURSE ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/expect_named.cmake)

# Names what was planted in tree, never the opener of src/platform, which may open what it likes.
function(expect_opens_named tree where what unnamed)
  file(WRITE ${tree}/src/platform/Opener.cpp "int fd = ::open(path, O_RDONLY);\n")
  file(MAKE_DIRECTORY ${tree}/sim)
  expect_named(${script} ${tree} "${where}" "${what}" "Opener.cpp;${unnamed}")
endfunction()

# Each planted line on its own tree, so each must be found by itself.
set(planted
  "std::ifstream in(path)\;"
  "std::wifstream in(path)\;"
  "std::basic_filebuf<wchar_t> buffer\;"
  "std::FILE* f = std::fopen(path, \"rb\")\;"
  "int fd = ::open(path, O_RDONLY)\;"
  "return open(path, O_WRONLY | O_CREAT, 0600)\;"
  "int fd = openat(AT_FDCWD, path, O_RDONLY)\;"
  "creat(path, 0600)\;"
  # An opener taken as a value, called later by another name.
  "auto opener = &::open\;"
  "int (*opener)(const char*, int, ...) = open\;"
  "std::function<FILE*(const char*, const char*)> f = std::fopen\;"
  "call(::fopen, path)\;"
  "return creat\;"
  "long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY)\;"
  "long fd = raw(__NR_open, path, 0)\;"
  # A macro that makes an opener's name or stands for one.
  "#define PASTE(a, b) a##b"
  "#define OPEN_FILE open"
  "#define OPEN_AT(f) ::openat(AT_FDCWD, f, O_RDONLY)"
  "std::filesystem::copy(from, to)\;"
  "namespace fs = std::filesystem\; void copyIt() { fs::copy(from, to)\; }"
  "using namespace std::filesystem\; void copyIt() { copy(from, to)\; }"
  "fs::copy_symlink(from, to)\;"
  "for (const auto& e : std::filesystem::directory_iterator(dir)) {}"
  "std::system(command.c_str())\;"
  "FILE* p = popen(command, \"r\")\;"
  "execvp(program, arguments)\;"
  "QProcess process\;"
  "void* lib = dlopen(name, RTLD_NOW)\;"
  "QFile file(name)\;"
  "QSaveFile file(name)\;"
  "QSettings settings(path, QSettings::IniFormat)\;"
  "QImageReader reader(fileName)\;"
  "QImage image(path)\;"
  "QPixmap pixmap(QStringLiteral(\"/etc/x.png\"))\;"
  "image.save(fileName, \"PNG\")\;"
  "printer.setOutputFileName(path)\;")
set(index 0)
foreach(line IN LISTS planted)
  math(EXPR index "${index} + 1")
  set(tree ${WORK}/tree${index})
  # A digit separator keeps the line count too; a preprocessor line stands on its own.
  set(code "void planted() { ${line} }")
  if(line MATCHES "^#")
    set(code "${line}")
  endif()
  file(WRITE ${tree}/src/app/Planted.cpp "#include <fstream>\nint ms = 30'000; // fopen( in a comment, \"open(\" in a string: neither counts\n${code}\n")
  expect_opens_named(${tree} "src/app/Planted.cpp:3:" "${line}" "")
endforeach()

# Every C and C++ source form is checked, and a file of any name that one includes.
foreach(suffix .inl .cxx .hxx .hh .ipp .tpp .c .cc)
  math(EXPR index "${index} + 1")
  set(tree ${WORK}/tree${index})
  file(WRITE ${tree}/src/app/Planted${suffix} "// planted\n\nint fd = ::open(path, O_RDONLY);\n")
  expect_opens_named(${tree} "src/app/Planted${suffix}:3:" "a raw open in a ${suffix} file" "")
endforeach()
math(EXPR index "${index} + 1")
set(tree ${WORK}/tree${index})
file(WRITE ${tree}/src/app/Planted.cpp "#include \"Opens.data\"\n")
file(WRITE ${tree}/src/app/Opens.data "\nint fd = ::open(path, O_RDONLY);\n")
expect_opens_named(${tree} "src/app/Opens.data:2:" "a raw open in an included file" "")

# An exception passes only the text it allows: a second open on its line is named,
# the allowed text alone is not.
math(EXPR index "${index} + 1")
set(tree ${WORK}/tree${index})
file(WRITE ${tree}/src/resources/HelpTopics.cpp
     "bool a = QFile::exists(name);\nif (QFile::exists(name)) fd = ::open(path, O_RDONLY);\n")
expect_opens_named(${tree} "src/resources/HelpTopics.cpp:2:" "a second open on an exception's line" "HelpTopics.cpp:1:")

execute_process(COMMAND python3 ${script} --root ${ROOT} RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check-opens fails on the tree:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
