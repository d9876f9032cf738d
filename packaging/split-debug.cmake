# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the installed tree before it is packed: strips the
# program and the printing library as Debian's packaging does, and keeps their debug symbols in a
# package of their own, rundbriefwerkstatt-dbgsym, where gdb finds them by build id
# (/usr/lib/debug/.build-id/xx/rest.debug). It is written beside the package.

set(root ${CPACK_TEMPORARY_DIRECTORY})
set(dbgsym ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym)
file(REMOVE_RECURSE ${dbgsym})
set(ids)
foreach(binary IN ITEMS usr/lib/rundbriefwerkstatt/rundbriefwerkstatt
                        usr/lib/rundbriefwerkstatt/printing/rundbriefwerkstatt-printing.so)
  execute_process(COMMAND readelf -n ${root}/${binary} OUTPUT_VARIABLE notes
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "no build id in ${binary}")
  endif()
  list(APPEND ids ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
  set(debug usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  file(MAKE_DIRECTORY ${dbgsym}/root/usr/lib/debug/.build-id/${CMAKE_MATCH_1})
  execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections
                          ${root}/${binary} ${dbgsym}/root/${debug}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note
                          --strip-unneeded --add-gnu-debuglink=${dbgsym}/root/${debug}
                          ${root}/${binary}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${dbgsym}/root/${debug} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

# Debian's debug packages carry no documents of their own: their doc folder is a link to the
# package's.
file(MAKE_DIRECTORY ${dbgsym}/root/usr/share/doc ${dbgsym}/root/DEBIAN)
file(CREATE_LINK rundbriefwerkstatt ${dbgsym}/root/usr/share/doc/rundbriefwerkstatt-dbgsym SYMBOLIC)
set(version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND du -sk ${dbgsym}/root/usr OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")
list(JOIN ids " " ids)
file(WRITE ${dbgsym}/root/DEBIAN/control
"Package: rundbriefwerkstatt-dbgsym
Source: rundbriefwerkstatt
Version: ${version}
Architecture: ${architecture}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${size}
Depends: rundbriefwerkstatt (= ${version})
Section: debug
Priority: optional
Description: debug symbols for rundbriefwerkstatt
Build-Ids: ${ids}
")
execute_process(COMMAND sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums"
                WORKING_DIRECTORY ${dbgsym}/root COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD ${dbgsym}/root/DEBIAN/control ${dbgsym}/root/DEBIAN/md5sums
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${dbgsym}/root
                        ${CPACK_PACKAGE_DIRECTORY}/rundbriefwerkstatt-dbgsym_${version}_${architecture}.ddeb
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
