# Installing the programs and their manual pages (cmake --install, prefix settable with
# --prefix or CMAKE_INSTALL_PREFIX), and a Debian package of the same files (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS tbusers RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/tbusers.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET tb2pcb)
  install(TARGETS tb2pcb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/man/tb2pcb.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME tbusers)
set(CPACK_PACKAGE_VERSION 1.2.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "user file editor and jobs for a TAMBRELL BBS, and tb2pcb")
set(CPACK_PACKAGE_DESCRIPTION
    "tbusers edits and maintains TBUSERS.DAT, .PTR and .MSG of a TAMBRELL bulletin board: a full-screen editor, the scheduled jobs, an integrity check and an export. tb2pcb turns its listing TBUSERS.TXT into a PCBoard users file.")
set(CPACK_PACKAGE_CONTACT "tbusers maintainers <root@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The C++ runtime is linked in; the C library is the one dependency, worked out from the
# binaries where dpkg-shlibdeps is there to do it.
find_program(TB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "man-db, cups-bsd")
include(CPack)

if(TB_TESTS)
  set(tb_expect_tb2pcb 0)
  if(TARGET tb2pcb)
    set(tb_expect_tb2pcb 1)
  endif()
  add_test(NAME install_puts_the_files_in_place
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${tb_expect_tb2pcb})
  add_test(NAME man_pages_render_without_warnings
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/man_render_test.sh ${CMAKE_SOURCE_DIR}/man/tbusers.1
                   ${CMAKE_SOURCE_DIR}/man/tb2pcb.1)
  set_tests_properties(man_pages_render_without_warnings PROPERTIES SKIP_RETURN_CODE 77)
endif()
