# The installed layout. The install prefix is the application folder (default /opt/OmbriAI); the
# daemon, the units, the desktop entry and the system state go to fixed places outside it, so they
# outlive the folder and the daemon can take them away after it. Paths come from
# common/InstallNames.h, the one place every program reads them from.

# A constant of common/InstallNames.h by name.
function(ombrelo_install_name variable name)
  file(STRINGS "${CMAKE_SOURCE_DIR}/common/InstallNames.h" lines REGEX "[ ]${name}\\[\\] = \"")
  if(NOT lines MATCHES "\"([^\"]*)\"")
    message(FATAL_ERROR "common/InstallNames.h has no ${name}")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

foreach(name helperExecutableName helperUnitName cleanupUnitName cleanupExecutablePath desktopEntryPath
             userUnitDirectory systemUnitDirectory systemStateDirectory cleanupStateDirectory ownershipLockPath
             installRecordPath applicationBundleIdentifier applicationDisplayName programFolderName
             helperUnitWantsLinkPath cleanupUnitWantsLinkPath applicationIconName applicationIconPath)
  ombrelo_install_name(${name} ${name})
endforeach()

set(OMBRELO_APPLICATION_FOLDER "${CMAKE_INSTALL_PREFIX}")
set(OMBRELO_HELPER_EXECUTABLE "${CMAKE_INSTALL_PREFIX}/${programFolderName}/${helperExecutableName}")
set(OMBRELO_CLEANUP_EXECUTABLE "${cleanupExecutablePath}")
get_filename_component(cleanup_executable_folder "${cleanupExecutablePath}" DIRECTORY)
get_filename_component(desktop_entry_folder "${desktopEntryPath}" DIRECTORY)
get_filename_component(desktop_entry_name "${desktopEntryPath}" NAME)
get_filename_component(application_icon_folder "${applicationIconPath}" DIRECTORY)
get_filename_component(application_icon_file "${applicationIconPath}" NAME)
get_filename_component(helper_unit_wants_folder "${helperUnitWantsLinkPath}" DIRECTORY)
get_filename_component(cleanup_unit_wants_folder "${cleanupUnitWantsLinkPath}" DIRECTORY)
# The folders the cleanup daemon removes files from: the only ones its sandbox leaves writable
# ("-": a folder that is gone is no error).
set(OMBRELO_CLEANUP_WRITABLE_PATHS "")
# The icon's pictures, one per size, in the theme folder beside its scalable one.
get_filename_component(application_icon_theme_folder "${application_icon_folder}/../.." ABSOLUTE)
set(application_icon_picture_folders "")
foreach(size IN LISTS OMBRELO_ICON_SIZES)
  list(APPEND application_icon_picture_folders "${application_icon_theme_folder}/${size}x${size}/apps")
endforeach()
foreach(folder "${userUnitDirectory}" "${helper_unit_wants_folder}" "${systemUnitDirectory}" "${cleanup_unit_wants_folder}"
               "${desktop_entry_folder}" "${application_icon_folder}" ${application_icon_picture_folders}
               "${cleanup_executable_folder}" "${systemStateDirectory}")
  string(APPEND OMBRELO_CLEANUP_WRITABLE_PATHS " -${folder}")
endforeach()
string(STRIP "${OMBRELO_CLEANUP_WRITABLE_PATHS}" OMBRELO_CLEANUP_WRITABLE_PATHS)

# The daemon watches the prefix it was built for: installing elsewhere would make it see the
# application as gone.
install(CODE "
  if(NOT \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
    message(FATAL_ERROR \"This build installs into ${CMAKE_INSTALL_PREFIX} only; configure with -DCMAKE_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX} to install there.\")
  endif()")

# The application folder: the programs, the bundle information and the translations.
install(TARGETS ombriai RUNTIME DESTINATION ${programFolderName})
install(TARGETS ombriai-speech LIBRARY DESTINATION ${programFolderName})
install(FILES "${CMAKE_BINARY_DIR}/bin/ombriai-speech.languages" DESTINATION ${programFolderName})
install(FILES "${CMAKE_BINARY_DIR}/bin/bundle-info.json" DESTINATION ${programFolderName})
install(DIRECTORY "${CMAKE_BINARY_DIR}/bin/translations" DESTINATION ${programFolderName})
install(DIRECTORY "${CMAKE_BINARY_DIR}/bin/icons" DESTINATION ${programFolderName})

# The background audio helper, when its program is part of the tree.
set(helper_unit_template "${CMAKE_SOURCE_DIR}/cmake/dev.ombrelo.audio-helper.service.in")
get_property(subdirectories DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
if("${CMAKE_SOURCE_DIR}/OmbreloAudioHelper" IN_LIST subdirectories)
  get_property(helper_targets DIRECTORY "${CMAKE_SOURCE_DIR}/OmbreloAudioHelper" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS helper_targets)
    get_target_property(type ${target} TYPE)
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(type STREQUAL "EXECUTABLE" AND (output_name STREQUAL helperExecutableName OR target STREQUAL helperExecutableName))
      install(TARGETS ${target} RUNTIME DESTINATION ${programFolderName})
    endif()
  endforeach()
  if(EXISTS "${CMAKE_SOURCE_DIR}/OmbreloAudioHelper/${helperUnitName}.in")
    set(helper_unit_template "${CMAKE_SOURCE_DIR}/OmbreloAudioHelper/${helperUnitName}.in")
  endif()
endif()
configure_file("${helper_unit_template}" "${CMAKE_BINARY_DIR}/install/${helperUnitName}" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/install/${helperUnitName}" DESTINATION "${userUnitDirectory}")

# The cleanup daemon and its system unit.
install(TARGETS dev.ombrelo.cleanup RUNTIME DESTINATION "${cleanup_executable_folder}")
configure_file("${CMAKE_SOURCE_DIR}/cleanup/${cleanupUnitName}.in" "${CMAKE_BINARY_DIR}/install/${cleanupUnitName}" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/install/${cleanupUnitName}" DESTINATION "${systemUnitDirectory}")

# The desktop entry and its icon, in the icon theme every desktop looks in.
configure_file("${CMAKE_SOURCE_DIR}/cmake/dev.ombrelo.app.desktop.in" "${CMAKE_BINARY_DIR}/install/${desktop_entry_name}" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/install/${desktop_entry_name}" DESTINATION "${desktop_entry_folder}")
install(FILES "${CMAKE_SOURCE_DIR}/cmake/dev.ombrelo.app.svg" DESTINATION "${application_icon_folder}" RENAME "${application_icon_file}")
foreach(size IN LISTS OMBRELO_ICON_SIZES)
  install(FILES "${CMAKE_BINARY_DIR}/bin/icons/hicolor/${size}x${size}/apps/${applicationIconName}.png"
          DESTINATION "${application_icon_theme_folder}/${size}x${size}/apps")
endforeach()

# System state: the shared folder (users open the ownership lock there), the daemon's private
# folder, the lock (kept when it exists: a running holder keeps its lock), and the install record.
install(CODE "
  set(root \"\$ENV{DESTDIR}\")
  file(MAKE_DIRECTORY \"\${root}${systemStateDirectory}\" \"\${root}${cleanupStateDirectory}\")
  file(CHMOD \"\${root}${systemStateDirectory}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(CHMOD \"\${root}${cleanupStateDirectory}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  if(NOT EXISTS \"\${root}${ownershipLockPath}\")
    file(TOUCH \"\${root}${ownershipLockPath}\")
  endif()
  file(CHMOD \"\${root}${ownershipLockPath}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  message(STATUS \"Installing: \${root}${installRecordPath}\")
  file(WRITE \"\${root}${installRecordPath}\"
    \"identifier=${applicationBundleIdentifier}\\nname=${applicationDisplayName}\\nversion=${PROJECT_VERSION}\\nprefix=${CMAKE_INSTALL_PREFIX}\\n\")
  file(CHMOD \"\${root}${installRecordPath}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")

# `cpack` makes a tarball of the same layout (unpack it at /).
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME "${applicationDisplayName}")
set(CPACK_PACKAGE_VENDOR "Ombrelo")
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_FILE_NAME "${applicationDisplayName}-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
include(CPack)
