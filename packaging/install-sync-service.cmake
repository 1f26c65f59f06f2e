# Install-time part of the sync server's installation: the configuration and the systemd unit,
# whose places follow the prefix given to `cmake --install` (the GNU rule: prefix /usr keeps its
# configuration in /etc; Debian 12 keeps units of /usr in /lib/systemd/system). The unit is
# sync-server/dist/tarnwick-sync.service with the paths of this installation.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(config_dir /etc/tarnwick-sync)
  set(unit_dir /lib/systemd/system)
else()
  set(config_dir ${CMAKE_INSTALL_PREFIX}/etc/tarnwick-sync)
  set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()

file(READ ${TARNWICK_SYNC_UNIT} unit)
string(REPLACE "/usr/local/bin/tarnwick-sync" "${CMAKE_INSTALL_PREFIX}/sbin/tarnwick-sync" unit "${unit}")
string(REPLACE "/etc/tarnwick-sync/" "${config_dir}/" unit "${unit}")
string(REPLACE "Install as /etc/systemd/system/tarnwick-sync.service." "Enable it with: systemctl enable --now tarnwick-sync" unit "${unit}")
string(REPLACE "Description=Tarnwick sync server\n" "Description=Tarnwick sync server\nDocumentation=man:tarnwick-sync(8)\n" unit "${unit}")
file(WRITE ${TARNWICK_SYNC_UNIT_STAGING} "${unit}")

file(INSTALL ${TARNWICK_SYNC_UNIT_STAGING} DESTINATION ${unit_dir}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# An existing configuration is the administrator's: never overwritten.
if(NOT EXISTS "$ENV{DESTDIR}${config_dir}/tarnwick-sync.conf")
  file(INSTALL ${TARNWICK_PACKAGING_DIR}/tarnwick-sync.conf DESTINATION ${config_dir}
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
else()
  message(STATUS "Keeping: $ENV{DESTDIR}${config_dir}/tarnwick-sync.conf")
endif()
