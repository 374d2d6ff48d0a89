# The user manual: the page, its style sheet and script, figures drawn at build
# time by our own export code, compiled (compressed) into a module of its own
# together with the web view that shows them. The desktop program loads the
# module the first time the manual is shown, so its start never maps the web
# engine.
# The page's source is read by the tests in every build. Only the manual's
# test file is told where things are, so the other tests keep their flags.
set(tw_manual_test_defs
  TW_MANUAL_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/resources"
  TW_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
set_source_files_properties(tests/manual_test.cpp PROPERTIES COMPILE_DEFINITIONS "${tw_manual_test_defs}")
if(NOT TW_GUI)
  return()
endif()
enable_language(C)

set(TW_MANUAL_FIGURES shift undercut line_of_action lost_motion planetary chain_belt holes)
add_executable(tw_manual_figures tools/manual_figures.cpp)
target_link_libraries(tw_manual_figures PRIVATE tw_app)

set(TW_MANUAL_DIR ${CMAKE_CURRENT_BINARY_DIR}/manual)
set(tw_figure_files)
foreach(f IN LISTS TW_MANUAL_FIGURES)
  list(APPEND tw_figure_files ${TW_MANUAL_DIR}/help/${f}.svg)
endforeach()
add_custom_command(OUTPUT ${tw_figure_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TW_MANUAL_DIR}/help
  COMMAND tw_manual_figures ${TW_MANUAL_DIR}/help
  DEPENDS tw_manual_figures
  COMMENT "Drawing the manual's figures" VERBATIM)

set(tw_manual_sources resources/help.html resources/help.css resources/help.js)
set(tw_manual_xml ${TW_MANUAL_DIR}/manual.gresource.xml)
set(tw_xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/org/toothwright/manual\">\n")
string(APPEND tw_xml "    <file compressed=\"true\">help.html</file>\n")
string(APPEND tw_xml "    <file compressed=\"true\" alias=\"help.min.css\">help.css</file>\n")
string(APPEND tw_xml "    <file compressed=\"true\">help.js</file>\n")
string(APPEND tw_xml "    <file alias=\"appicon.png\">128x128/${TW_APP_ID}.png</file>\n")
foreach(f IN LISTS TW_MANUAL_FIGURES)
  string(APPEND tw_xml "    <file compressed=\"true\">help/${f}.svg</file>\n")
endforeach()
string(APPEND tw_xml "  </gresource>\n</gresources>\n")
file(GENERATE OUTPUT ${tw_manual_xml} CONTENT "${tw_xml}")

find_program(TW_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(tw_manual_c ${TW_MANUAL_DIR}/manual_resources.c)
list(TRANSFORM tw_manual_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_custom_command(OUTPUT ${tw_manual_c}
  COMMAND ${TW_GLIB_COMPILE_RESOURCES} --generate-source --target=${tw_manual_c}
          --sourcedir=${CMAKE_CURRENT_SOURCE_DIR}/resources --sourcedir=${TW_MANUAL_DIR}
          --sourcedir=${TW_ICON_DIR} ${tw_manual_xml}
  DEPENDS ${tw_manual_xml} ${tw_manual_sources} ${tw_figure_files} ${tw_icon_files}
  COMMENT "Compiling the manual into resources" VERBATIM)
set_source_files_properties(${tw_manual_c} PROPERTIES COMPILE_OPTIONS "-w")

pkg_check_modules(WEBKIT REQUIRED webkit2gtk-4.1)
add_library(toothwright-manual MODULE src/manual/manual_view.cpp app/manual_policy.cpp ${tw_manual_c})
set_target_properties(toothwright-manual PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                      C_VISIBILITY_PRESET hidden)
target_include_directories(toothwright-manual PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(toothwright-manual SYSTEM PRIVATE ${WEBKIT_INCLUDE_DIRS})
target_compile_options(toothwright-manual PRIVATE ${WEBKIT_CFLAGS_OTHER})
target_link_libraries(toothwright-manual PRIVATE ${WEBKIT_LIBRARIES})
target_link_options(toothwright-manual PRIVATE -Wl,--no-undefined)

# The program finds the module beside itself (build tree) or where it is
# installed: a private folder one level below the library folder, since a
# module straight in it would make the package run ldconfig for nothing.
set(TW_MANUAL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/toothwright/modules)
file(RELATIVE_PATH tw_manual_reldir ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TW_MANUAL_MODULE_DIR})
set_source_files_properties(src/gui/manual.cpp PROPERTIES COMPILE_DEFINITIONS
  "TW_MANUAL_MODULE_RELDIR=\"${tw_manual_reldir}\"")
pkg_check_modules(GMODULE REQUIRED gmodule-2.0)
target_link_libraries(toothwright-gui PRIVATE ${GMODULE_LIBRARIES})
if(TARGET tw_panel_bench)
  target_link_libraries(tw_panel_bench PRIVATE ${GMODULE_LIBRARIES})
endif()
add_dependencies(toothwright-gui toothwright-manual)
install(TARGETS toothwright-manual LIBRARY DESTINATION ${TW_MANUAL_MODULE_DIR})

add_dependencies(tw_gui_tests toothwright-manual)

# The probe that tries every way out of the manual (tests/gui/manual_probe.py).
add_executable(tw_manual_probe tests/manual/manual_probe.cpp)
target_include_directories(tw_manual_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(tw_manual_probe SYSTEM PRIVATE ${WEBKIT_INCLUDE_DIRS})
target_compile_options(tw_manual_probe PRIVATE ${WEBKIT_CFLAGS_OTHER})
target_link_libraries(tw_manual_probe PRIVATE ${WEBKIT_LIBRARIES} ${GMODULE_LIBRARIES})
add_dependencies(tw_gui_tests tw_manual_probe)
# The drawn figures, the module, its probe and the program, for the tests that show the manual.
list(APPEND tw_manual_test_defs
  TW_MANUAL_FIGURES="${TW_MANUAL_DIR}/help"
  TW_MANUAL_PROBE="$<TARGET_FILE:tw_manual_probe>"
  TW_MANUAL_MODULE="$<TARGET_FILE:toothwright-manual>"
  TW_GUI_PROGRAM="$<TARGET_FILE:toothwright-gui>")
set_source_files_properties(tests/manual_test.cpp PROPERTIES COMPILE_DEFINITIONS "${tw_manual_test_defs}")
