# Installs the build into a fresh prefix and starts the installed program
# offscreen from an unrelated directory: it must come up and keep running.
# -DBUILD=<build dir> -DPREFIX=<scratch dir>
file(REMOVE_RECURSE "${PREFIX}")
file(MAKE_DIRECTORY "${PREFIX}/work" "${PREFIX}/home")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}/root"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
  message(FATAL_ERROR "install failed: ${result}")
endif()
foreach(file bin/tavrel share/applications/tavrel.desktop)
  if(NOT EXISTS "${PREFIX}/root/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB mime "${PREFIX}/root/share/mime/packages/*.xml")
file(GLOB_RECURSE icons "${PREFIX}/root/share/icons/*.png")
if(NOT mime OR NOT icons)
  message(FATAL_ERROR "document type or icons not installed")
endif()
file(READ "${PREFIX}/root/share/applications/tavrel.desktop" entry)
if(NOT entry MATCHES "Exec=\"${PREFIX}/root/bin/tavrel\"")
  message(FATAL_ERROR "desktop entry does not start the installed program:\n${entry}")
endif()

# A port that does not exist, so the modem reset ends at once.
file(WRITE "${PREFIX}/work/Tavrel.ini" "[COM]\nPortNumber=1\n[Ports]\nCOM1=${PREFIX}/no-such-tty\n")
execute_process(
  COMMAND env HOME=${PREFIX}/home XDG_CONFIG_HOME=${PREFIX}/home/config XDG_DATA_HOME=${PREFIX}/home/data
          QT_QPA_PLATFORM=offscreen timeout 4 "${PREFIX}/root/bin/tavrel"
  WORKING_DIRECTORY "${PREFIX}/work"
  RESULT_VARIABLE result)
# 124: still running when the time ran out, as a program waiting for its user.
if(NOT result EQUAL 124)
  message(FATAL_ERROR "the installed program ended with ${result}")
endif()
if(NOT EXISTS "${PREFIX}/work/Tavrel.tvc" OR NOT EXISTS "${PREFIX}/home/data/applications/tavrel.desktop")
  message(FATAL_ERROR "the installed program did not set up its files")
endif()
file(REMOVE_RECURSE "${PREFIX}")
