# Debian packages with CPack, one per install component:
#   libvexlo-fundamental1     runtime  the driver library
#   libvexlo-simvisa1         simvisa  the simulated VISA, which the driver is linked against by default
#   libvexlo-fundamental-dev  dev      header, unversioned links, pkg-config file, CMake package, API reference
#   vexlo                     tool     the tool, its support and simulator-control libraries, manual pages,
#                                      shell completion
#   python3-vexlo             python   the Python package
# Build them from a tree configured with the package preset (prefix /usr, multiarch library directory, no RPATH):
#   cmake --preset package && cmake --build --preset package && cpack --preset package
set(VEXLO_DEB_RELEASE 1)
set(VEXLO_DEB_VERSION ${PROJECT_VERSION}-${VEXLO_DEB_RELEASE})
set(VEXLO_DEB_MAINTAINER "Vexlo maintainers <maintainers@vexlo.example>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlo-fundamental)
set(CPACK_PACKAGE_VENDOR Vexlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXLO_DEB_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vexlo.example/fundamental")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime simvisa dev tool python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VEXLO_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VEXLO_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on other packages come from the binaries (dpkg-shlibdeps); those between our own packages are
# written out, as their libraries are not installed where dpkg-shlibdeps looks while they are being built.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/tools
    ${PROJECT_BINARY_DIR}/python)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvexlo-fundamental1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libvexlo-simvisa1 (>= ${VEXLO_DEB_VERSION})")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "driver of the Vexlo 16-channel PXI DAC module
The register-level driver library of the Vexlo 16-channel PXI
digital-to-analog converter module (0-30 V or 0-20 mA per channel, DC levels
and waveform playback, triggers, clocks, digital I/O, flash-held identity and
calibration, self-tests): 51 C functions that each return a VISA status.

The driver reaches the module through six VISA functions, bound when a
program loads: from the simulated VISA (libvexlo-simvisa1) by default, or
from a vendor's VISA library (see libvexlo-simvisa1).")

set(CPACK_DEBIAN_SIMVISA_PACKAGE_NAME libvexlo-simvisa1)
set(CPACK_DEBIAN_SIMVISA_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SIMVISA_DESCRIPTION
    "simulated VISA and Vexlo modules for the Vexlo driver
A VISA library serving a chassis of register-accurate simulated Vexlo
modules, so that programs written for the Vexlo driver run without hardware.
The driver is linked against it by default.

To run the same programs on a real module, a vendor's VISA library takes its
place at load time: put it in front with LD_PRELOAD=/path/to/libvisa.so, or
rebuild the driver against it with -DVEXLO_USE_INSTALLED_VISA=ON. vexlo doctor
shows which VISA library a program reaches.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvexlo-fundamental-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libvexlo-fundamental1 (= ${VEXLO_DEB_VERSION}), libvexlo-simvisa1 (= ${VEXLO_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "driver of the Vexlo 16-channel PXI DAC module: development files
The C header of the Vexlo driver with a contract on every function, the
unversioned links for linking, a pkg-config file (vexlo_fundamental), a CMake
package (find_package(VexloFundamental)) and the API reference in HTML.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME vexlo)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
    "libvexlo-fundamental1 (= ${VEXLO_DEB_VERSION}), libvexlo-simvisa1 (= ${VEXLO_DEB_VERSION})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "command-line tool of the Vexlo 16-channel PXI DAC module
vexlo opens a Vexlo module, shows and changes its settings and runs it: DC
levels, waveforms, triggers, clocks, digital I/O, self-tests, calibration and
identity, plots of the simulated module's outputs, and the simulated module's
power cycles and faults. With manual pages and bash and zsh completion.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vexlo)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3:any, libvexlo-fundamental1 (>= ${VEXLO_DEB_VERSION}), vexlo (>= ${VEXLO_DEB_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-numpy, python3-grpcio, python3-protobuf")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python interface of the Vexlo 16-channel PXI DAC module
The Vexlo driver from Python 3 (ctypes, standard library only; NumPy
optional): the 51 functions under their C names, a Pythonic layer of modules
and channels, and the simulated chassis. With python3-grpcio and
python3-protobuf, vexlo.remote reaches modules through a module server.")

# Every package carries the copyright file and the Debian changelog in its documentation directory.
set(VEXLO_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${VEXLO_DEB_CHANGELOG}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
                   COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian > ${VEXLO_DEB_CHANGELOG}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
                   COMMENT "Debian changelog")
add_custom_target(vexlo_deb_changelog ALL DEPENDS ${VEXLO_DEB_CHANGELOG})
foreach(component runtime simvisa dev tool python)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${VEXLO_DEB_CHANGELOG}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The shared libraries' packages register with the dynamic linker's cache through its trigger.
set(VEXLO_DEB_LDCONFIG_TRIGGER ${PROJECT_BINARY_DIR}/packaging/triggers)
file(WRITE ${VEXLO_DEB_LDCONFIG_TRIGGER} "activate-noawait ldconfig\n")
foreach(component RUNTIME SIMVISA TOOL)
  set(CPACK_DEBIAN_${component}_PACKAGE_CONTROL_EXTRA ${VEXLO_DEB_LDCONFIG_TRIGGER})
endforeach()

include(CPack)
