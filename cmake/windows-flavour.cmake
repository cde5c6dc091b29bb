# Which Windows a build is for, win32 or win64, by its pointer size, and so
# the names of its packages (without their extensions). The Wine scripts read
# the flavour from BUILD_DIR/wine/arch to make the build's prefix of the same
# kind (a 64-bit prefix runs both).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(kyoyu_windows_flavour win64)
else()
  set(kyoyu_windows_flavour win32)
endif()
# The installer's name for a flavour; the 64-bit build's tests also run the
# 32-bit installer.
function(kyoyu_installer_name_of flavour variable)
  set(${variable} ${PROJECT_NAME}-${PROJECT_VERSION}-${flavour}-setup PARENT_SCOPE)
endfunction()
set(kyoyu_zip_name ${PROJECT_NAME}-${PROJECT_VERSION}-${kyoyu_windows_flavour})
kyoyu_installer_name_of(${kyoyu_windows_flavour} kyoyu_installer_name)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/wine/arch CONTENT "${kyoyu_windows_flavour}\n")
