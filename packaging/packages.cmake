# The Debian packages (cpack, run by make package): inventory, the desktop program, and
# inventory-server, the organisation server, which needs no Qt. Library dependencies are those
# dpkg-shlibdeps finds in each package's own binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME inventory)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Team Tessarouvine")
set(CPACK_PACKAGE_CONTACT "Team Tessarouvine <support@example.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.com/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_COMPONENTS_ALL)
if(INVENTORY_BUILD_PROGRAM)
  list(APPEND CPACK_COMPONENTS_ALL program)
  set(CPACK_COMPONENT_PROGRAM_GROUP program_package)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_PACKAGE_NAME inventory)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_PACKAGE_SECTION misc)
  # What no library check finds: a font for the Japanese texts, and libcurl and libssl, which the
  # program loads only when it first calls a server (local mode never does).
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_PACKAGE_DEPENDS "fonts-noto-cjk, libcurl4, libssl3")
  string(CONCAT CPACK_DEBIAN_PROGRAM_PACKAGE_DESCRIPTION
         "stock manager for shops, with a Japanese interface\n"
         "A desktop program that keeps a shop's products (name, quantity, unit\n"
         "price) in a local SQLite file, or shares them with the other shops of an\n"
         "organisation through the organisation server over HTTPS, checked by a\n"
         "client certificate per machine.")
endif()
if(INVENTORY_BUILD_SERVER)
  list(APPEND CPACK_COMPONENTS_ALL server server_system)
  set(CPACK_COMPONENT_SERVER_GROUP server_package)
  set(CPACK_COMPONENT_SERVER_SYSTEM_GROUP server_package)
  set(CPACK_DEBIAN_SERVER_PACKAGE_PACKAGE_NAME inventory-server)
  set(CPACK_DEBIAN_SERVER_PACKAGE_PACKAGE_SECTION net)
  string(CONCAT CPACK_DEBIAN_SERVER_PACKAGE_DESCRIPTION
         "organisation server of the inventory manager\n"
         "Holds the items of every shop of an organisation and their shared\n"
         "accounts, over HTTPS with client certificates, in an SQLite file on one\n"
         "machine or in PostgreSQL for several instances behind haproxy. Ships\n"
         "systemd units for both, neither enabled.")
endif()

include(CPack)
