// The call-site macros of the logging: CORE_LOG_INFO, CORE_LOG_TRACE and CORE_LOG_ERROR test the
// logger's flags inline and call its log form only when the level is on; the arguments are not
// evaluated otherwise.
#pragma once

#include "core/util/logger.h"

#define CORE_LOG_AT_LEVEL(loggerExpression, level, ...)               \
    do {                                                              \
        ::core::log::logger& core_log_logger = (loggerExpression);    \
        if (!(core_log_logger.m_flags & ::core::log::LOG_DISABLED) && \
            (core_log_logger.m_flags & (level))) {                    \
            core_log_logger.log(__VA_ARGS__);                         \
        }                                                             \
    } while (0)

#define CORE_LOG_INFO(loggerExpression, ...) \
    CORE_LOG_AT_LEVEL(loggerExpression, ::core::log::LOG_LEVEL_INFO, __VA_ARGS__)
#define CORE_LOG_TRACE(loggerExpression, ...) \
    CORE_LOG_AT_LEVEL(loggerExpression, ::core::log::LOG_LEVEL_TRACE, __VA_ARGS__)

// An error record: LOG_FLUSHED is cleared first, so that the file output flushes it at once.
#define CORE_LOG_ERROR(loggerExpression, ...)                           \
    do {                                                                \
        ::core::log::logger& core_log_logger = (loggerExpression);      \
        if (!(core_log_logger.m_flags & ::core::log::LOG_DISABLED) &&   \
            (core_log_logger.m_flags & ::core::log::LOG_LEVEL_ERROR)) { \
            core_log_logger.m_flags &= ~::core::log::LOG_FLUSHED;       \
            core_log_logger.log(__VA_ARGS__);                           \
        }                                                               \
    } while (0)
