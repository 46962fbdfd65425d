// Files on the unit's file system. A unit path such as \UserData\Tovrel\ENU_99054.wav names
// <root>/UserData/Tovrel/ENU_99054.wav under the host directory set with platform::setRoot.
// A path that would leave the root is refused with ERROR_INVALID_NAME (see platform/host.h).
#pragma once

#include "platform/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

PLATFORM_API HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                LPVOID securityAttributes, DWORD creationDisposition,
                                DWORD flagsAndAttributes, HANDLE templateFile);
PLATFORM_API BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite,
                            DWORD* bytesWritten, LPVOID overlapped);
PLATFORM_API BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                           LPVOID overlapped);
PLATFORM_API BOOL FlushFileBuffers(HANDLE file);
PLATFORM_API DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
PLATFORM_API BOOL SetEndOfFile(HANDLE file);
PLATFORM_API BOOL CloseHandle(HANDLE handle);
PLATFORM_API DWORD GetFileAttributesW(LPCWSTR fileName);
PLATFORM_API BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
PLATFORM_API BOOL DeleteFileW(LPCWSTR fileName);
