# How the program is installed, and the Debian package made from the same rules with CPack.
#
#   <prefix>/lib/rundbriefwerkstatt/rundbriefwerkstatt   the program
#   <prefix>/lib/rundbriefwerkstatt/Brief.rtf            its template, which it reads from its own
#                                                        folder
#   <prefix>/lib/rundbriefwerkstatt/printing/rundbriefwerkstatt-printing.so
#                                                        printing, which the program loads from
#                                                        beside itself on the first print
#   <prefix>/bin/rundbriefwerkstatt                      a relative symbolic link to the program
#   <prefix>/share/applications/rundbriefwerkstatt.desktop
#   <prefix>/share/icons/hicolor/{16x16,32x32}/apps/rundbriefwerkstatt.png
#   <prefix>/share/metainfo/example.tintenhof.rundbriefwerkstatt.metainfo.xml
#   <prefix>/share/doc/rundbriefwerkstatt/copyright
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
install(FILES ${PROJECT_SOURCE_DIR}/resources/Brief.rtf DESTINATION ${RBW_PROGRAM_DIR})
# A library, so not executable (Debian's rule for shared objects).
install(TARGETS rbw_printing LIBRARY DESTINATION ${RBW_PROGRAM_DIR}/printing
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin)
file(CREATE_LINK ../${RBW_PROGRAM_DIR}/rundbriefwerkstatt
     ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin/rundbriefwerkstatt SYMBOLIC)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin/rundbriefwerkstatt DESTINATION bin)

install(FILES ${RBW_PACKAGING_DIR}/rundbriefwerkstatt.desktop DESTINATION share/applications)
install(FILES ${RBW_PACKAGING_DIR}/example.tintenhof.rundbriefwerkstatt.metainfo.xml
        DESTINATION share/metainfo)
install(FILES ${RBW_PACKAGING_DIR}/copyright DESTINATION share/doc/rundbriefwerkstatt)

# The theme's icons are made from the window's icon at build time, in the sizes it holds.
set(RBW_ICON_SIZES 16 32)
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

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rundbriefwerkstatt)
set(CPACK_PACKAGE_VENDOR Tintenhof)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tintenhof <rundbriefwerkstatt@tintenhof.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tintenhof.example/)
# The libraries the program links, with their versions, come from dpkg-shlibdeps; what it needs at
# run time besides is named here: the print system's library, which Qt's print support loads as a
# plugin (where the printing library links it too, dpkg-shlibdeps adds it once more with a
# version, which dpkg takes as it is), German texts in Qt's own dialogs, the window's fonts, the faces that share
# the metrics of the fonts letters name (Calibri, Cambria, Arial, Times New Roman, Courier New), so
# that lines break where the writer's did, and the desktop's browser opener for the publisher link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2, qt6-translations-l10n, fonts-wine, fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea, xdg-utils")
# Letters in Chinese, Japanese or Korean print their text with these faces; without them each such
# character prints as the missing-glyph box, so that no text vanishes unseen.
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
