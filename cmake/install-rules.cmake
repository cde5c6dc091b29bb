include(GNUInstallDirs)

install(TARGETS kyoyu-block RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
