# The platform library's dynamic symbols hold nothing of the bus daemon nor of the WAV reader and
# writer: each is a library of its own. Run as cmake -DLIBRARY=... -DNM=... -P exports.cmake.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY}
  RESULT_VARIABLE failed OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${error}")
endif()
string(REGEX MATCHALL "[^\n]*platform::(EventManagerDaemon|EmbeddedEventManager|ServiceNotifier|serviceListenSocket)[^\n]*" daemon "${symbols}")
string(REGEX MATCHALL "[^\n]*platform::detail::(Wav|MemoryWav|readWav|decodeWav|wavDuration|wavError|makeWavHeader)[^\n]*" wav "${symbols}")
if(daemon OR wav)
  list(JOIN daemon "\n" daemon)
  list(JOIN wav "\n" wav)
  message(FATAL_ERROR "${LIBRARY} exports what is not the platform's:\n${daemon}\n${wav}")
endif()
string(FIND "${symbols}" "EVMWritePubQ" client)
if(client EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} does not export the bus client (EVMWritePubQ): is this the platform library?")
endif()
