# Run by `cmake --install` (and by cpack, which installs into its staging folder): makes the
# manual page for the prefix being installed into and installs it and the changelog gzipped.
# The caller sets ZORBIX_GZIP, ZORBIX_SOURCE_DIR, ZORBIX_WORK_DIR, PROJECT_VERSION and the
# install folders ZORBIX_DATADIR, ZORBIX_MANDIR and ZORBIX_DOCDIR as GNUInstallDirs gave them.

function(zorbix_full_path relative result)
  if(IS_ABSOLUTE "${relative}")
    set(${result} "${relative}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

function(zorbix_install_gzipped source name destination)
  # One work folder per prefix, so that installs into two prefixes at once do not meet.
  string(MD5 prefixKey "${CMAKE_INSTALL_PREFIX}")
  set(work "${ZORBIX_WORK_DIR}/${prefixKey}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND "${ZORBIX_GZIP}" -n -9 -c "${source}"
    OUTPUT_FILE "${work}/${name}.gz" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${work}/${name}.gz")
endfunction()

zorbix_full_path("${ZORBIX_DATADIR}/zorbix" ZORBIX_SAMPLE_DIR)
zorbix_full_path("${ZORBIX_MANDIR}/man1" manualDir)
zorbix_full_path("${ZORBIX_DOCDIR}" docDir)

file(READ "${ZORBIX_SOURCE_DIR}/doc/zorbix.1.in" page)
string(CONFIGURE "${page}" page @ONLY)
string(MD5 prefixKey "${CMAKE_INSTALL_PREFIX}")
file(WRITE "${ZORBIX_WORK_DIR}/${prefixKey}/zorbix.1" "${page}")
zorbix_install_gzipped("${ZORBIX_WORK_DIR}/${prefixKey}/zorbix.1" zorbix.1 "${manualDir}")
zorbix_install_gzipped("${ZORBIX_SOURCE_DIR}/doc/changelog" changelog "${docDir}")
