# The Debian package, made by `cpack` in the build folder (scripts/package does the whole build):
# varnaby_VERSION_ARCH.deb with what `cmake --install` puts under /usr. The libraries it links are found
# by dpkg-shlibdeps; what the binary cannot tell (Qt's platform plugins, the fonts the PDF draws with,
# the emoji of the screens) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnaby)
set(CPACK_PACKAGE_VENDOR Varnaby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weekly invoices of a behavioral-health practice to its payers")
# The summary above is the synopsis line; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Varnaby bills the payers of a behavioral-health practice, or of one provider
working for it, week by week. Line items (client, service, billing code, city
with its out-of-area fee, date, place, hours and rate, corrections) make up
weekly invoices, kept as Draft or Sent, printed as US Letter PDFs and handed
to the desktop's mail program. The data lives in one SQLite file in each
user's data home, or in a PostgreSQL database shared by several billers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Varnaby maintainers <maintainers@varnaby.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://varnaby.org/")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-liberation2, fonts-droid-fallback, fonts-nanum, fonts-symbola, fonts-noto-color-emoji")
# pg_dump and psql for a server's own backups; xdg-open for the mailto hand-off and opening files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "postgresql-client, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql, thunderbird, cups")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
