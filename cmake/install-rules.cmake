# What `cmake --install` puts in place, and so what the Debian package holds.
include(GNUInstallDirs)

install(TARGETS kyoyu-block RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(KYOYU_BUILD_APP)
  install(TARGETS kyoyu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# What a Linux desktop and shell look for beside the programs. Paths stay
# relative to the prefix, so an install into ~/.local is found there too.
if(NOT WIN32)
  # The desktop entry and the metainfo are named after the application's id,
  # its home page's host in reverse, as software centres expect.
  if(KYOYU_BUILD_APP)
    install(FILES app/org.example.kyoyu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES app/kyoyu.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    # The PNG sizes that app/CMakeLists.txt draws from it.
    foreach(size IN LISTS kyoyu_icon_sizes)
      install(FILES ${kyoyu_icon_folder}/${size}x${size}/kyoyu.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES app/org.example.kyoyu.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  endif()
  # The Windows kyoyu-block.exe, given from a Windows build, which the Linux
  # one runs in a Steam game's Proton prefix (tools/kyoyu-block/ProtonLaunch.h).
  set(KYOYU_WINDOWS_BLOCK_EXE "" CACHE FILEPATH
    "A Windows build's kyoyu-block.exe to install for the Linux one to run under Proton (none if empty)")
  if(KYOYU_WINDOWS_BLOCK_EXE)
    install(FILES ${KYOYU_WINDOWS_BLOCK_EXE} DESTINATION ${KYOYU_WINDOWS_DIR})
  endif()
  install(FILES tools/kyoyu-block.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME kyoyu-block)
  add_subdirectory(docs/man)
endif()
