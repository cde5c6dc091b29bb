include(GNUInstallDirs)

install(TARGETS kyoyu-block RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(KYOYU_BUILD_APP)
  install(TARGETS kyoyu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES app/kyoyu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES app/kyoyu.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
