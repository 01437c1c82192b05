# Install rules and the Debian package. `cmake --install` puts the programs in bin/ and, with the
# desktop program, its menu entry, icons and AppStream metainfo under share/; CPack makes the .deb
# (scripts/package), its dependencies worked out by dpkg-shlibdeps from the linked libraries.
#
# A program in CMAKE_INSTALL_FULL_BINDIR knows it is installed (src/app/installfolder.cpp) and keeps
# its data in the user's data folder; the package is built with the prefix /usr for that reason.

set(ZVK_APP_ID "org.example.zvk.voduvide" CACHE STRING
    "Id of the desktop entry and the AppStream component (the maker's domain reversed, then voduvide)")
set(ZVK_WEBSITE "https://zvk.example.org" CACHE STRING
    "The maker's web site: the package's homepage; the metainfo's screenshot is at screenshots/main.png there")
set(ZVK_PACKAGE_MAINTAINER "ZVK开发者工具 <zvk@example.org>" CACHE STRING "Maintainer of the Debian package")

set(zvk_pkgdir ${CMAKE_CURRENT_LIST_DIR})
set(zvk_gendir ${CMAKE_BINARY_DIR}/packaging)
set(zvk_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})

install(TARGETS zvk zvk-serve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the change log are installed compressed, without a time stamp in the gzip header,
# so the same sources give the same package.
set(zvk_gzipped)
foreach(page zvk.1 zvk-serve.1 voduvide.1 changelog)
  add_custom_command(OUTPUT ${zvk_gendir}/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${zvk_gendir}
                     COMMAND gzip -9 -n -c ${zvk_pkgdir}/${page} > ${zvk_gendir}/${page}.gz
                     DEPENDS ${zvk_pkgdir}/${page} VERBATIM)
  list(APPEND zvk_gzipped ${zvk_gendir}/${page}.gz)
endforeach()
add_custom_target(zvk-docs ALL DEPENDS ${zvk_gzipped})
install(FILES ${zvk_gendir}/zvk.1.gz ${zvk_gendir}/zvk-serve.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${zvk_gendir}/changelog.gz ${zvk_pkgdir}/copyright DESTINATION ${zvk_docdir})
install(FILES ${zvk_pkgdir}/zvk.bash-completion DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME zvk)

if(ZVK_DESKTOP)
  install(TARGETS voduvide RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${zvk_gendir}/voduvide.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Ties the window to its menu entry (the desktop shows the entry's icon for it).
  target_compile_definitions(voduvide PRIVATE ZVK_APP_ID="${ZVK_APP_ID}")

  configure_file(${zvk_pkgdir}/voduvide.desktop.in ${zvk_gendir}/${ZVK_APP_ID}.desktop @ONLY)
  configure_file(${zvk_pkgdir}/voduvide.metainfo.xml.in ${zvk_gendir}/${ZVK_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${zvk_gendir}/${ZVK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${zvk_gendir}/${ZVK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

  # The menu's icons are the window's own "Z", drawn by the program's code at each size of the
  # hicolor theme, offscreen, so no picture file is kept beside the code that draws it.
  set(zvk_iconsizes 16 22 24 32 48 64 128 256)
  add_executable(voduvide-icons src/desktop/makeicons.cpp)
  target_link_libraries(voduvide-icons PRIVATE voduvide_ui)
  set(zvk_icons)
  foreach(size ${zvk_iconsizes})
    list(APPEND zvk_icons ${zvk_gendir}/icons/${size}x${size}/apps/voduvide.png)
  endforeach()
  add_custom_command(OUTPUT ${zvk_icons}
                     COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                             $<TARGET_FILE:voduvide-icons> ${zvk_gendir}/icons ${zvk_iconsizes}
                     DEPENDS voduvide-icons VERBATIM)
  add_custom_target(zvk-icons ALL DEPENDS ${zvk_icons})
  foreach(size ${zvk_iconsizes})
    install(FILES ${zvk_gendir}/icons/${size}x${size}/apps/voduvide.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# ---- the Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The programs must land where they were built to know they are installed.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "${ZVK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "developer tool for static front-end web sites")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${zvk_pkgdir}/description.txt)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZVK_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese captions need a CJK font; addresses open in the desktop's browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, xdg-utils")
set(CPACK_STRIP_FILES ON)
# The control files with the owners and modes that dpkg and lintian expect.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
