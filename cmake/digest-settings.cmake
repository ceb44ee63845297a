# Script (cmake -P) that writes settings.h for a test variant of the assistant whose expected
# installer digest and size are the SHA-256 and the size of a file known only at build time (the stand-in installer):
#   -DFILE=file -DSERVER=host -DVENDOR=host -DTEMPLATE=settings.h.in -DOUT=settings.h
file(SHA256 "${FILE}" INSTALLER_SHA256)
file(SIZE "${FILE}" INSTALLER_SIZE)
set(SERVER_HOST "${SERVER}")
set(VENDOR_HOST "${VENDOR}")
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
