# How the program is installed, and the Debian package made from the same rules with CPack.
#
#   <prefix>/lib/rundbriefwerkstatt/rundbriefwerkstatt   the program
#   <etc>/rundbriefwerkstatt/Brief.rtf                   its template, the one file an
#                                                        administrator edits
#   <prefix>/lib/rundbriefwerkstatt/Brief.rtf            a symbolic link to it: the program reads
#                                                        the template from its own folder
#   <prefix>/lib/rundbriefwerkstatt/printing/rundbriefwerkstatt-printing.so
#                                                        printing, which the program loads from
#                                                        beside itself on the first print
#   <prefix>/bin/rundbriefwerkstatt                      a relative symbolic link to the program
#   <prefix>/share/applications/rundbriefwerkstatt.desktop
#   <prefix>/share/icons/hicolor/{16x16,...,256x256,scalable}/apps/rundbriefwerkstatt.{png,svg}
#   <prefix>/share/metainfo/example.tintenhof.rundbriefwerkstatt.metainfo.xml
#   <prefix>/share/man/{,de/}man1/rundbriefwerkstatt.1.gz
#   <prefix>/share/doc/rundbriefwerkstatt/{copyright,changelog.Debian.gz}
#   <prefix>/share/lintian/overrides/rundbriefwerkstatt
#
# <etc> is /etc for the prefix /usr, as for the Debian package, which keeps the template as a
# configuration file (dpkg keeps an administrator's edits across upgrades and asks when both sides
# changed), and <prefix>/etc for any other prefix.
#
# The command on the PATH is a symbolic link, not a copy: Qt takes the program's folder from
# /proc/self/exe, which the kernel has already resolved to the real file, so the program finds
# Brief.rtf beside the real file however it was started. The link is relative, so the installed
# tree works wherever it is unpacked.

set(RBW_PROGRAM_DIR lib/rundbriefwerkstatt)
set(RBW_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# Folders made by the install are 755 whatever the umask of whoever builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS rundbriefwerkstatt RUNTIME DESTINATION ${RBW_PROGRAM_DIR})
# It links only the system's libraries, so the installed program searches no folders of its own
# for them (Qt's project setup would have it look beside itself and in ../lib).
set_target_properties(rundbriefwerkstatt rbw_printing PROPERTIES INSTALL_RPATH "")
# A library, so not executable (Debian's rule for shared objects).
install(TARGETS rbw_printing LIBRARY DESTINATION ${RBW_PROGRAM_DIR}/printing
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The template under etc, and its link in the program's folder. Where etc lies depends on the
# prefix the install runs with (CPack installs with /usr), so it is worked out at install time. A
# template already there is an administrator's letter and is left as it is.
install(CODE "set(RBW_SAMPLE_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/Brief.rtf\")
              set(RBW_PROGRAM_DIR ${RBW_PROGRAM_DIR})")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(etc /etc)
    set(target /etc/rundbriefwerkstatt/Brief.rtf)
  else()
    set(etc ${CMAKE_INSTALL_PREFIX}/etc)
    set(target ../../etc/rundbriefwerkstatt/Brief.rtf)
  endif()
  set(template $ENV{DESTDIR}${etc}/rundbriefwerkstatt/Brief.rtf)
  if(EXISTS ${template})
    message(STATUS "Kept: ${template} (the template already there)")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${template})
  else()
    # file(INSTALL) puts DESTDIR in front of the folder itself.
    file(INSTALL ${RBW_SAMPLE_TEMPLATE} DESTINATION ${etc}/rundbriefwerkstatt
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  set(link $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${RBW_PROGRAM_DIR}/Brief.rtf)
  message(STATUS "Installing: ${link} -> ${target}")
  file(REMOVE ${link})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${link})
]])

file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin)
file(CREATE_LINK ../${RBW_PROGRAM_DIR}/rundbriefwerkstatt
     ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin/rundbriefwerkstatt SYMBOLIC)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin/rundbriefwerkstatt DESTINATION bin)

install(FILES ${RBW_PACKAGING_DIR}/rundbriefwerkstatt.desktop DESTINATION share/applications)
install(FILES ${RBW_PACKAGING_DIR}/example.tintenhof.rundbriefwerkstatt.metainfo.xml
        DESTINATION share/metainfo)
install(FILES ${RBW_PACKAGING_DIR}/copyright DESTINATION share/doc/rundbriefwerkstatt)
install(FILES ${RBW_PACKAGING_DIR}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME rundbriefwerkstatt)

# The manual pages and the package's change log, compressed as Debian's policy asks (gzip -9n,
# so that the same text always gives the same bytes). Made at install time: building the program
# needs none of them.
install(CODE "set(RBW_PACKAGING_DIR ${RBW_PACKAGING_DIR})")
install(CODE [[
  find_program(RBW_GZIP gzip REQUIRED)
  foreach(pair IN ITEMS "man/rundbriefwerkstatt.1|share/man/man1"
                        "man/rundbriefwerkstatt.de.1|share/man/de/man1"
                        "changelog.Debian|share/doc/rundbriefwerkstatt")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 folder)
    get_filename_component(name ${source} NAME)
    string(REPLACE ".de.1" ".1" name ${name})
    set(out $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}/${name}.gz)
    message(STATUS "Installing: ${out}")
    file(MAKE_DIRECTORY $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder})
    execute_process(COMMAND ${RBW_GZIP} -9nc ${RBW_PACKAGING_DIR}/${source} OUTPUT_FILE ${out}
                    COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD ${out} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${out})
  endforeach()
]])

# The theme's icons: 16 and 32 pixels are made from the window's icon at build time, from the
# images drawn for those sizes; the larger ones and the scalable one are the same design as an
# SVG (packaging/icons), rendered once into the PNG files kept beside it.
set(RBW_ICON_SIZES 16 32)
set(RBW_DRAWN_ICON_SIZES 48 64 128 256)
qt_add_executable(rbw_ico2png ${RBW_PACKAGING_DIR}/ico2png.cpp)
target_link_libraries(rbw_ico2png PRIVATE Qt6::Gui)
set_target_properties(rbw_ico2png PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging
    OUTPUT_NAME ico2png)
set(RBW_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging/icons)
set(RBW_ICON_FILES)
foreach(size IN LISTS RBW_ICON_SIZES)
  list(APPEND RBW_ICON_FILES ${RBW_ICON_DIR}/${size}x${size}/apps/rundbriefwerkstatt.png)
endforeach()
add_custom_command(
    OUTPUT ${RBW_ICON_FILES}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:rbw_ico2png> ${PROJECT_SOURCE_DIR}/resources/icon.ico ${RBW_ICON_DIR}
            rundbriefwerkstatt ${RBW_ICON_SIZES}
    DEPENDS rbw_ico2png ${PROJECT_SOURCE_DIR}/resources/icon.ico
    COMMENT "Making the theme icons from resources/icon.ico"
    VERBATIM)
add_custom_target(rbw_theme_icons ALL DEPENDS ${RBW_ICON_FILES})
foreach(size IN LISTS RBW_ICON_SIZES)
  install(FILES ${RBW_ICON_DIR}/${size}x${size}/apps/rundbriefwerkstatt.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
foreach(size IN LISTS RBW_DRAWN_ICON_SIZES)
  install(FILES ${RBW_PACKAGING_DIR}/icons/rundbriefwerkstatt-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME rundbriefwerkstatt.png)
endforeach()
install(FILES ${RBW_PACKAGING_DIR}/icons/rundbriefwerkstatt.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# The Debian package.
#
# The homepage is the publisher's address the window links to (lblURL), read from the program's
# source so that the two never differ. Whoever hands the package out sets the maintainer.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/app/form1.cpp RBW_PUBLISHER_LINE
     REGEX "publisherAddress = \"[^\"]+\"")
string(REGEX REPLACE ".*publisherAddress = \"([^\"]+)\".*" "\\1" RBW_PUBLISHER_ADDRESS
       "${RBW_PUBLISHER_LINE}")
set(RBW_PACKAGE_MAINTAINER
    "Seed 03f0a60b maintainers <maintainers@users.noreply.c-seed-03f0a60b.example>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rundbriefwerkstatt)
set(CPACK_PACKAGE_VENDOR Tintenhof)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's own revision: packaging/changelog.Debian's newest entry is for this version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${RBW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# cpack's output goes into the build folder, whoever runs it from where.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The package gets the program and the printing library stripped; their debug symbols go into a
# package of their own beside it (packaging/split-debug.cmake).
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${RBW_PACKAGING_DIR}/split-debug.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://${RBW_PUBLISHER_ADDRESS}/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg keeps the template as a configuration file.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles "/etc/rundbriefwerkstatt/Brief.rtf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/packaging/conffiles)
# The libraries the program and the printing library link, with their versions, come from
# dpkg-shlibdeps (the print system's library among them); what the program needs at run time
# besides is named here: German texts in Qt's own dialogs, the window's fonts, the faces that
# share the metrics of the fonts letters name (Calibri, Cambria, Arial, Times New Roman, Courier
# New), so that lines break where the writer's did, and the desktop's browser opener for the
# publisher link. A letter may need more than the program does: faces for Chinese, Japanese and
# Korean text.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-wine, fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
# The first line is the synopsis; an empty line starts a new paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[prepare and print form letters
Rundbriefwerkstatt prepares and prints form letters, one customer at a time.
It shows a list of customers and the letter template Brief.rtf, fills in the
chosen customer's address, a salutation and today's date, and prints the
letter on the default printer.

Rundbriefwerkstatt bereitet Serienbriefe vor und druckt sie, einen Kunden nach
dem anderen. Das Programm zeigt eine Kundenliste und die Briefvorlage
Brief.rtf, setzt Anschrift, Briefanrede und das heutige Datum des gewählten
Kunden ein und druckt den Brief auf dem Standarddrucker.]=])
include(CPack)
