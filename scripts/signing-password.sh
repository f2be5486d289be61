# Sourced by the signing scripts, so that openssl and osslsigncode are given
# the same password: the first line of the password file without its line
# ending (LF, or CR LF as Windows editors write it). Whatever follows the
# first line is not read. Left to themselves the two tools disagreed: openssl
# kept a CR, osslsigncode read a second line into the password.
#
# The password stays in this shell's memory and reaches each tool through a
# pipe (print_signing_password in a process substitution): never a command
# line, an environment variable or a file of its own.

# read_signing_password <password file>: sets signing_password.
read_signing_password() {
  signing_password=
  # read fails at the end of a file without a final line feed, having read the line all the same.
  IFS= read -r signing_password <"$1" || true
  signing_password=${signing_password%$'\r'}
}

print_signing_password() { printf '%s' "$signing_password"; }
