# Writes a tool's manual page from its own --help, so that the two cannot drift apart.
# cmake -DTOOL=path -DNAME=orvik-card -DSUMMARY="..." -DVERSION=1.0.0 -DOUT=orvik-card.1 -P help_to_man.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)  # orvik-host answers --help without a display
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help ERROR_VARIABLE help_err
                RESULT_VARIABLE result TIMEOUT 60)
string(APPEND help "${help_err}")
if(help STREQUAL "")
  message(FATAL_ERROR "${NAME} --help printed nothing (exit ${result})")
endif()
string(TOUPPER "${NAME}" title)
# roff: a backslash is written \e; a line starting with . or ' would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
set(page ".TH ${title} 1 \"\" \"orvik ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH SYNOPSIS
.B ${NAME}
.RI [ ARGUMENTS ]
.br
.B ${NAME}
.B \\-\\-help
.SH DESCRIPTION
The text below is what
.B ${NAME} \\-\\-help
prints.
.PP
.nf
${help}
.fi
.SH EXIT STATUS
0 done, 1 the operation failed, 2 bad arguments.
.SH SEE ALSO
.BR orvik-card (1),
.BR orvik-host (1),
.BR orvik-nub (1)
")
file(WRITE ${OUT} "${page}")
