# A Debian package of the program, the bundled content server and its systemd unit:
# `cpack -G DEB` in the build folder makes kestrin-box_VERSION-1_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin-box)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrin Box")
set(CPACK_PACKAGE_CONTACT "Kestrin Box <bugs@kestrinbox.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "listening trainer with A-B repeat (澜雀听力训练器)")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.kestrinbox.com/")
# The install steps that write files naming installed paths (the systemd unit) need the prefix
# the package lands in, not the folder it is staged in: staging goes through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build carries debug information; the package is for running.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description under the summary line; CPack indents it as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Browse a catalogue of listening articles from a content server, read an
article, download its audio and practise with it: play, pause, seek, repeat
a stretch between A and B with a pause before each pass, slow down or speed
up with the pitch kept.

The package also holds kestrin-content-server, a small server for hosting a
course folder, with a systemd unit (kestrin-content-server.service) that is
not enabled on install, and a sample course to try both with.")
# Libraries come from the binaries themselves; the player finds its decoders and sinks as
# GStreamer plug-ins at run time, which no linker sees.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# Native Wayland windows, sound on machines without a sound server, and the English speech
# model that aligns texts and drafts transcripts (without it, sentences come from the pauses).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, gstreamer1.0-alsa, pocketsphinx-en-us")
# The maintainer scripts handle the unit as debhelper's dh_installsystemd --no-enable --no-start
# does: it stays disabled until an administrator enables it, an upgrade restarts it only if it
# runs, and a removal stops it. deb-systemd-helper and deb-systemd-invoke come with
# init-system-helpers, which is Essential on Debian 12, so the package needs no relation for them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/postinst ${CMAKE_CURRENT_LIST_DIR}/deb/prerm
    ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What Debian wants beside the programs, built with them: the copyright file, a changelog entry
# for this version and the manual pages, compressed the way Debian compresses them (best, with
# no name or time stamp, so the same sources give the same bytes).
include(GNUInstallDirs)
find_program(KB_GZIP gzip REQUIRED)
set(kbPackageDir ${CMAKE_BINARY_DIR}/package)
set(kbDocDir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
set(KB_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(compressed)
foreach(source IN ITEMS cmake/deb/changelog.in docs/man/kestrin-box.1 docs/man/kestrin-content-server.1)
    get_filename_component(name ${source} NAME)
    string(REGEX REPLACE "\\.in$" "" name ${name})
    if(name STREQUAL "changelog")
        set(name changelog.Debian)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/${source} ${kbPackageDir}/${name} @ONLY)
    add_custom_command(OUTPUT ${kbPackageDir}/${name}.gz
        COMMAND ${KB_GZIP} -9nkf ${kbPackageDir}/${name}
        DEPENDS ${kbPackageDir}/${name}
        VERBATIM)
    list(APPEND compressed ${kbPackageDir}/${name}.gz)
endforeach()
add_custom_target(package-docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/copyright ${kbPackageDir}/changelog.Debian.gz
    DESTINATION ${kbDocDir})
install(FILES ${kbPackageDir}/kestrin-box.1.gz ${kbPackageDir}/kestrin-content-server.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where the layout differs from Debian's usual one on purpose, the overrides say why.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})

# The sample course, read-only data: the files the server serves, not the notes on making them.
set(kbCourseDir ${CMAKE_INSTALL_DATADIR}/kestrin-box/course)
install(FILES ${PROJECT_SOURCE_DIR}/demo/course/index.txt ${PROJECT_SOURCE_DIR}/demo/course/updatehtml.txt
    DESTINATION ${kbCourseDir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/course/articles ${PROJECT_SOURCE_DIR}/demo/course/audios
    ${PROJECT_SOURCE_DIR}/demo/course/files
    DESTINATION ${kbCourseDir})

# The installed programs are linked for immediate binding, as Debian links its own, so their
# relocations can be made read-only before any code runs. The content server, which reads what
# the network sends, is also built with libc's checked string and memory calls; its code is its
# own, unlike the window program's, which comes from the layer libraries the tests share.
foreach(program IN ITEMS kestrin-box kestrin-content-server)
    target_link_options(${program} PRIVATE LINKER:-z,now)
endforeach()
target_compile_definitions(kestrin-content-server PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)

# CPack's strip keeps the compiler's version notes; Debian's packages drop them, as they only
# take room. Runs after the programs' own install steps.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(program ${CMAKE_INSTALL_LIBDIR}/kestrin-box/kestrin-box
                ${CMAKE_INSTALL_BINDIR}/kestrin-content-server)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

include(CPack)
