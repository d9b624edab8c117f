# Renders the manual page INPUT as plain text into OUTPUT with CR LF line
# ends, for readers on Windows: cmake -DGROFF=... -DINPUT=... -DOUTPUT=... -P
execute_process(COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u -P-o "${INPUT}"
  OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_VARIABLE messages)
if(failed)
  message(FATAL_ERROR "groff failed on ${INPUT}: ${messages}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
