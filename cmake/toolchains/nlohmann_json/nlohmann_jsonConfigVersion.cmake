# The version is that of the installed Debian package.
if(EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
  include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
else()
  set(PACKAGE_VERSION 0)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
endif()
