# The Debian package, made with `cpack -G DEB` in a build folder: both
# programs, their manual pages, the desktop entry, icons and AppStream file,
# installed under /usr. dpkg-shlibdeps finds the libraries it depends on.
set(PALLIMOR_PACKAGE_MAINTAINER "Pallimor Converter developers <developers@pallimor.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pallimor-converter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Pallimor GRP image archives into BMP files")
# Lines of at most 80 characters, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Pallimor Converter turns GRP image archives, the image files of Pallimor"
  "(LZ-compressed 8-bit palette images whose palettes carry an alpha byte per"
  "colour), into BMP files. It comes as a desktop program with a Japanese user"
  "interface and a live preview of every image, pallimor-converter, and as a"
  "command-line converter for many archives at once, grpconv.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PALLIMOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without them Qt's dialogs speak English and the Japanese texts may lack a font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-ipafont-gothic | fonts-noto-cjk")
# The package's files belong to root whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's policy wants a copyright file and a gzipped changelog in every package.
set(PALLIMOR_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${PALLIMOR_CHANGELOG}
  COMMAND ${PALLIMOR_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${PALLIMOR_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PALLIMOR_CHANGELOG})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${PALLIMOR_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pallimor-converter)

include(CPack)
