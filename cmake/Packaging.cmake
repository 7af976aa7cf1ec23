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

The package also holds kestrin-content-server, a small server for hosting a course
folder, with a systemd unit (kestrin-content-server.service) that is not
enabled on install.")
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

include(CPack)
