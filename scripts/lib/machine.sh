# What this machine runs, found out by trying; sourced by the test stages and
# scripts/run-i386, never run. Some machines' kernels refuse every 32-bit x86
# program ("Exec format error"): there 32-bit Wine cannot start, and Debian's
# wine command, which starts the 32-bit loader first, fails even for a 64-bit
# program.

# probe_machine FOLDER tries to run a 32-bit x86 program and sets
#   runs32      yes when the kernel ran it, no when it refused it
#   refused32   how the kernel refused it ("Exec format error"), or empty
#   wine64      the command that starts a 64-bit Windows program: wine where
#               it can, otherwise Wine's 64-bit loader itself
# The program tried is the smallest there is, made in FOLDER (which must
# allow programs to run): an i386 ELF header, one segment and the three
# instructions of exit(32). It needs no library, so only the kernel's answer
# counts. Any other outcome ends the caller: it would tell nothing.
probe_machine() {
  local folder=$1 probe status=0
  probe=$(mktemp "$folder/probe-i386.XXXXXX")
  {
    # ELF header: 32-bit, little-endian, an executable for i386, entry point
    # 0x08048054, one program header at byte 52.
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'
    # The one segment: the whole file of 95 bytes at 0x08048000, readable
    # and executable.
    printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'
    printf '\x5f\x00\x00\x00\x5f\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'
    # xor ebx, ebx; mov bl, 32; mov eax, 1 (exit); int 0x80
    printf '\x31\xdb\xb3\x20\xb8\x01\x00\x00\x00\xcd\x80'
  } >"$probe"
  chmod +x "$probe"
  local said
  said=$( ("$probe") 2>&1) || status=$?
  rm -f "$probe"
  if [ "$status" = 32 ]; then
    runs32=yes refused32=""
    wine64=(wine)
  elif [ "$status" = 126 ] && [[ $said == *"Exec format error"* ]]; then
    runs32=no refused32="Exec format error"
    if [ -x /usr/lib/wine/wine64 ]; then wine64=(/usr/lib/wine/wine64); else wine64=(wine64); fi
  else
    echo "cannot tell whether this machine runs 32-bit x86 code: the program tried in $folder" \
      "exited $status${said:+: $said}" >&2
    exit 1
  fi
}

# note_not_run TEXT prints one line that says what this run could not do and
# why; under scripts/test the summary repeats it.
note_not_run() {
  echo "$1"
  if [ -n "${CORVALIN_NOT_RUN:-}" ]; then echo "$1" >>"$CORVALIN_NOT_RUN"; fi
}
