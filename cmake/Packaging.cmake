# The Debian package of the program (cpack -G DEB in a build folder; scripts/package.sh builds and
# checks it). Its dependencies come from the binary through dpkg-shlibdeps, so they follow whatever
# the program links, with the versions of the machine that built it.
set(CPACK_PACKAGE_NAME ormalin-demo)
set(CPACK_PACKAGE_VENDOR "Ormalin Demo developers")
set(CPACK_PACKAGE_CONTACT "Ormalin Demo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "watch hashing, RSA, entropy collection and random generators at work")
# Lines of the long description; CPack indents them as the control file wants.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A desktop program for developers who want to watch cryptographic services\n"
  "work. One window, four pages: the MD5 or SHA-1 digest of a text; an RSA key\n"
  "pair with encryption and decryption; the random generator's seed and an\n"
  "entropy pool fed by mouse movement and keystroke timing that hands out\n"
  "256-bit keys; and random bytes from the system's generator and from ISAAC.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's layout is made for Tahoma, loaded from this package when it is there; without it
# the program falls back to another font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wine)
include(CPack)
