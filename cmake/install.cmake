# Install rules and the Debian package. One application id names the
# desktop entry, the icon and the metainfo.
include(GNUInstallDirs)

set(ZW_APP_ID io.github.zukunftswert.Zukunftswert)
set(ZW_DATA ${PROJECT_SOURCE_DIR}/data)
set(ZW_GENERATED ${PROJECT_BINARY_DIR}/data)

# Installing copies what was built and builds nothing itself, so that a
# package needs only the program, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The change log names each version with what it brought; its newest entry
# must be the version being built, or the packages would carry a change log
# that stops a version short.
file(STRINGS ${ZW_DATA}/changelog ZW_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZW_CHANGELOG_TOP MATCHES "^zukunftswert \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "the newest entry of data/changelog is not version ${PROJECT_VERSION}: "
                      "add one for it at its top")
endif()

# The files that carry the version, and the compressed manual page and
# change log (compressed without a time stamp, so that builds are equal).
configure_file(${ZW_DATA}/${ZW_APP_ID}.metainfo.xml.in ${ZW_GENERATED}/${ZW_APP_ID}.metainfo.xml
               @ONLY)
configure_file(${ZW_DATA}/zukunftswert.1.in ${ZW_GENERATED}/zukunftswert.1 @ONLY)
configure_file(${ZW_DATA}/changelog ${ZW_GENERATED}/changelog COPYONLY)
foreach(name zukunftswert.1 changelog)
  add_custom_command(OUTPUT ${ZW_GENERATED}/${name}.gz
    COMMAND gzip -9 -n -c ${ZW_GENERATED}/${name} > ${ZW_GENERATED}/${name}.gz
    DEPENDS ${ZW_GENERATED}/${name} VERBATIM)
endforeach()
add_custom_target(zw_data ALL
  DEPENDS ${ZW_GENERATED}/zukunftswert.1.gz ${ZW_GENERATED}/changelog.gz)

install(TARGETS zukunftswert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZW_DATA}/${ZW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZW_GENERATED}/${ZW_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZW_DATA}/icons/${ZW_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${ZW_DATA}/icons/${size}/${ZW_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ZW_GENERATED}/zukunftswert.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZW_DATA}/copyright ${ZW_GENERATED}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zukunftswert)
set(CPACK_PACKAGE_VENDOR "Zukunftswert developers")
set(CPACK_PACKAGE_CONTACT "Zukunftswert developers <zukunftswert@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "future value of a capital investment under compound interest")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/zukunftswert/zukunftswert)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary above is the first line; this is the long description.
set(CPACK_PACKAGE_DESCRIPTION
    "Zukunftswert asks for the initial capital, the nominal interest rate, the
settlement periods per year and the term in years and months, and prints
the future value of the investment in cents (reckoned in single precision:
from 100,000 on it shows fewer decimals). It runs in a 640 x 400 window
that behaves like an 80 x 25 text terminal, with German prompts, and just
as well in a terminal, over SSH or on a text console: with
zukunftswert --terminal it shows the same page full screen as text, and with
zukunftswert --lines it reads and prints plain lines, for pipes, scripts and
screen readers.")
include(CPack)
