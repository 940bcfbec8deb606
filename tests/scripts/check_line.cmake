# scripts/check-line fails on a call past the line's owner planted in src/,
# naming its file and line, lets the owner and the engine make it, and passes
# on the tree as it is.
# cmake -DROOT=<repository> -DWORK=<scratch directory> -P check_line.cmake
set(script ${ROOT}/scripts/check-line)
include(${CMAKE_CURRENT_LIST_DIR}/expect_named.cmake)
file(REMOVE_RECURSE ${WORK})

# Each planted line on its own tree, so each must be found by itself.
set(planted
  "engine_.OpenPort(this, 0)\;"
  "engine.ClosePort()\;"
  "engine_.ReconfigurePort(1)\;"
  "s.engine().ReconfigureUnderJobs(0)\;"
  "engine->DialSite(dial, phone, reply)\;"
  "engine_.HangupModem(hangup, reply)\;"
  "sequencer_.HangUp()\;"
  "seq_.engine().ClearJobTable()\;"
  "V24_Open(port, settings)\;"
  "ModemDialSite(port, dial, phone, reply)\;"
  # The owner's own building blocks called elsewhere, named without a call, split over lines.
  "HangUpLine(sequencer_)\;"
  "BreakOffConnection(s, by)\;"
  "tavrel::TakeLineBack(view.sequencer())\;"
  "ModemReset(sequencer_)\;"
  "CmConnectSite(s_)\;"
  "InitialiseModem(s_, reply)\;"
  "auto hangUp = &HangUpLine\;"
  "std::function<void(Sequencer&)> later = TakeLineBack\;"
  "InitialiseModem(\n      s_, reply)\;"
  # Through member pointers.
  "auto dial = &ReadData::DialSite\;"
  "(engine.*(&tavrel::ReadData::HangupModem))(h, r)\;"
  "std::invoke(&ReadData::OpenPort, engine, this, 0)\;"
  # A dial or hang-up sent as a plain command.
  "engine_.SendAtCommand(90000, \"ATD5550\", reply)\;"
  "const char* cmd = \"atx3dt0301111\"\; engine.SendAtCommand(90000, cmd, reply)\;"
  "engine_.SendAtCommand(10000, \"ATH0\", reply)\;"
  "engine_.SendAtCommand(90000, settings.DialString + phone, reply)\;"
  "engine_.SendAtCommand(10000, site.hangupString(), reply)\;")
set(index 0)
foreach(line IN LISTS planted)
  math(EXPR index "${index} + 1")
  set(tree ${WORK}/tree${index})
  # A digit separator, a comment and a string before it: the line is still counted right.
  file(WRITE ${tree}/src/app/Planted.cpp
       "constexpr int kMs = 30'000;\n// ClosePort( in a comment, \".OpenPort(\" in a string: neither counts\nvoid planted() { ${line} }\n")
  # The owner and the engine may do what they like with the line.
  file(WRITE ${tree}/src/monitor/LineOwner.cpp "void own() { ${line} }\n")
  file(WRITE ${tree}/src/comm/ReadData.cpp "void engine() { ${line} }\n")
  expect_named(${script} ${tree} "src/app/Planted.cpp:3:" "${line}" "LineOwner.cpp;ReadData.cpp")
endforeach()

# Calls that only share a name pass: a window's own command of the same name,
# its member pointer, a modem setting written out, a plain command that is no dial.
set(tree ${WORK}/namesakes)
file(WRITE ${tree}/src/app/View.cpp [=[
void ORVI_SiteView::CmConnectSite() { line().Connect(); }
void View::f() {
    CmConnectSite();
    view.CmConnectSite();
    table.add(CmdConnectSite, this, &ORVI_SiteView::CmConnectSite);
    engine_.SendAtCommand(5000, "AT&FE0S0=2&S0&D2", reply);
    engine_.SendAtCommand(5000, "AT+CSQ", reply);
}
]=])
# Where nothing is sent, a dial string is a setting.
file(WRITE ${tree}/src/monitor/Defaults.cpp [=[std::string dial = "ATX3DT", hangup = "ATH", pin = "AT+CPIN=1234";
]=])
execute_process(COMMAND python3 ${script} --root ${tree} RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check-line failed on calls that only share a name:\n${out}")
endif()

# An exception covers only what its reason names: Modem Test may dial, not reopen the port.
set(tree ${WORK}/exception)
file(WRITE ${tree}/src/dialogs/ORVI_TestModem.cpp "void t() {\n  engine_.DialSite(d, p, r);\n  engine_.ClosePort();\n}\n")
execute_process(COMMAND python3 ${script} --root ${tree} RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out)
string(FIND "${out}" "ORVI_TestModem.cpp:3:" closes)
string(FIND "${out}" "ORVI_TestModem.cpp:2:" dials)
if(status EQUAL 0 OR closes EQUAL -1 OR NOT dials EQUAL -1)
  message(FATAL_ERROR "check-line's exception for Modem Test is not what it says:\n${out}")
endif()

execute_process(COMMAND python3 ${script} --root ${ROOT} RESULT_VARIABLE status ERROR_VARIABLE out OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check-line fails on the tree:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
