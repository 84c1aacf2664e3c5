# What the desktop program needs on Windows beyond its sources
# (src/ui/CMakeLists.txt): Qt's Japanese translations inside the program,
# since a Windows machine has no folder of Qt translations, the GUI
# subsystem (no console window), the icon and version information as
# resources, and the plugins a static Qt links in by name.

# The icon is written by a script of the system's Python (python3 is installed
# by tools/install-deps).
find_program(PALLIMOR_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# qtbase_ja of the installed Linux Qt (qt6-translations-l10n, the same
# version as the cross-built Qt), at :/translations, where
# ui/qt_translations.cpp looks first.
function(pallimor_windows_ui_resources target)
  set(folder /usr/share/qt6/translations)
  if(NOT EXISTS ${folder}/qtbase_ja.qm)
    message(FATAL_ERROR "${folder}/qtbase_ja.qm is missing: tools/install-deps installs qt6-translations-l10n")
  endif()
  qt_add_resources(${target} pallimor_qt_translations PREFIX /translations BASE ${folder}
                   FILES ${folder}/qtbase_ja.qm)
endfunction()

# The program's resources and plugins: the windows platform and the
# windowsvista style (Qt's own look of Windows), nothing else.
function(pallimor_windows_program target)
  set(icons ${PROJECT_SOURCE_DIR}/resources/icons)
  set(PALLIMOR_ICON ${CMAKE_CURRENT_BINARY_DIR}/pallimor-converter.ico)
  add_custom_command(OUTPUT ${PALLIMOR_ICON}
    COMMAND ${PALLIMOR_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/windows_icon.py ${PALLIMOR_ICON}
            ${icons}/pallimor-converter-16.png ${icons}/pallimor-converter-32.png
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows_icon.py ${icons}/pallimor-converter-16.png
            ${icons}/pallimor-converter-32.png
    VERBATIM)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/pallimor-converter.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/pallimor-converter.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/pallimor-converter.rc PROPERTIES
    OBJECT_DEPENDS ${PALLIMOR_ICON})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/pallimor-converter.rc)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  qt_import_plugins(${target}
    INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin
    EXCLUDE_BY_TYPE imageformats)
endfunction()

# A suite's plugins: the offscreen platform (QT_QPA_PLATFORM=offscreen), as
# under Wine there is no display to spare for each suite.
function(pallimor_windows_suite_plugins target)
  qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin EXCLUDE_BY_TYPE imageformats)
endfunction()
