# The generated part programs of the benchmarks, sourced by their scripts.
# Both are CR LF and of about MB megabytes, written to standard output.

# plain_program MB: one block a line, without spaces, as the preparation's
# own tests write them.
plain_program() {
  local mb=$1
  awk -v target=$((mb * 1000 * 1000)) 'BEGIN {
    printf "%%\r\nN1G90G17\r\nN2G0X0Y0Z5\r\n"; n = 3; size = 0
    while (size < target) {
      k = n % 100
      x = (n % 1000) * 0.125; y = (n % 777) * -0.25; z = (n % 50) * 0.01
      if (k == 0) line = sprintf("N%dG0X%.3fY%.3fZ5\r\n", n, x, y)
      else if (k == 1) line = sprintf("N%dG1Z%.3fF150\r\n", n, -z)
      else if (k == 2) line = sprintf("N%dG2X%.3fY%.3fI1.5J-2F300\r\n", n, x, y)
      else if (k == 3) line = sprintf("N%dM08 S1200 T1\r\n", n)
      else line = sprintf("N%dG1X%.3fY%.3fZ%.3fA%.1fF%d\r\n", n, x, y, z, n % 360, 200 + (n % 7) * 50)
      printf "%s", line; size += length(line); n++
    }
    printf "M30\r\n%%\r\n"
  }'
}

# realistic_program MB: as CAM systems write them: comments in parentheses,
# spaces between the addresses, blank lines.
realistic_program() {
  local mb=$1
  awk -v target=$((mb * 1000 * 1000)) 'BEGIN {
    printf "%%\r\n(PROGRAM REALISTIC - POCKET ROUGHING)\r\n\r\nN10 G90 G21 G17\r\nN20 G0 X0 Y0 Z5\r\n"; n = 30; size = 0
    while (size < target) {
      k = n % 60
      x = (n % 1000) * 0.125; y = (n % 777) * -0.25; z = (n % 50) * 0.01
      if (k == 0) line = sprintf("\r\n(PASS %d AT DEPTH %.3f)\r\nN%d G0 X%.3f Y%.3f Z5.\r\n", n / 60, -z, n, x, y)
      else if (k == 1) line = sprintf("N%d G1 Z%.3f F150.\r\n", n, -z)
      else if (k == 2) line = sprintf("N%d G2 X%.3f Y%.3f I1.5 J-2. F300.\r\n", n, x, y)
      else if (k == 3) line = sprintf("N%d M08 S1200 T1 (COOLANT ON)\r\n", n)
      else line = sprintf("N%d G1 X%.3f Y%.3f Z%.3f F%d\r\n", n, x, y, z, 200 + (n % 7) * 50)
      printf "%s", line; size += length(line); n += 10
    }
    printf "M30\r\n%%\r\n"
  }'
}
