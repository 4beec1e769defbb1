#pragma once
// Our audio engine with the calls the player has always made: FFmpeg decodes every stream to
// 16-bit PCM at 44.1 kHz, PortAudio plays it. Device 0 plays nothing but keeps the real-time
// clock, so positions, notifications and lengths work without a sound card; 1..N are the output
// devices PortAudio lists; -1 asks for the system default.
#include <atomic>
#include <cstdint>
#include <string>

using BOOL = int;
using DWORD = uint32_t;
using QWORD = uint64_t;
using HSTREAM = DWORD;
using HSYNC = DWORD;
using HPLUGIN = DWORD;

// Runs on the engine's one notification thread, never on the thread that set it: one at a time,
// in the order the notifications were raised.
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);

// Error codes (BASS_ErrorGetCode).
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_FILEOPEN = 2;
constexpr int BASS_ERROR_DRIVER = 3;
constexpr int BASS_ERROR_BUFLOST = 4;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_FORMAT = 6;
constexpr int BASS_ERROR_POSITION = 7;
constexpr int BASS_ERROR_INIT = 8;
constexpr int BASS_ERROR_START = 9;
constexpr int BASS_ERROR_SSL = 10;
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_NOCHAN = 18;
constexpr int BASS_ERROR_ILLTYPE = 19;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_NO3D = 21;
constexpr int BASS_ERROR_NOEAX = 22;
constexpr int BASS_ERROR_DEVICE = 23;
constexpr int BASS_ERROR_NOPLAY = 24;
constexpr int BASS_ERROR_FREQ = 25;
constexpr int BASS_ERROR_NOTFILE = 27;
constexpr int BASS_ERROR_NOHW = 29;
constexpr int BASS_ERROR_EMPTY = 31;
constexpr int BASS_ERROR_NONET = 32;
constexpr int BASS_ERROR_CREATE = 33;
constexpr int BASS_ERROR_NOFX = 34;
constexpr int BASS_ERROR_NOTAVAIL = 37;
constexpr int BASS_ERROR_DECODE = 38;
constexpr int BASS_ERROR_DX = 39;
constexpr int BASS_ERROR_TIMEOUT = 40;
constexpr int BASS_ERROR_FILEFORM = 41;
constexpr int BASS_ERROR_SPEAKER = 42;
constexpr int BASS_ERROR_VERSION = 43;
constexpr int BASS_ERROR_CODEC = 44;
constexpr int BASS_ERROR_ENDED = 45;
constexpr int BASS_ERROR_BUSY = 46;
constexpr int BASS_ERROR_UNKNOWN = -1;

// Flags.
constexpr DWORD BASS_DEVICE_MONO = 2;
constexpr DWORD BASS_SAMPLE_MONO = 2;
constexpr DWORD BASS_SAMPLE_LOOP = 4;
constexpr DWORD BASS_STREAM_PRESCAN = 0x20000;
constexpr DWORD BASS_STREAM_DECODE = 0x200000;
constexpr DWORD BASS_UNICODE = 0x80000000;

constexpr DWORD BASS_SYNC_POS = 0;
constexpr DWORD BASS_SYNC_END = 2;
constexpr DWORD BASS_SYNC_SLIDE = 5;

constexpr DWORD BASS_ATTRIB_VOL = 2;
constexpr DWORD BASS_POS_BYTE = 0;

constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;

// Sample rate of every decoded stream.
constexpr int BASS_FRECUENCIA = 44100;

// Initialises a device for the process and makes it the calling thread's device.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
// Frees the calling thread's device and the streams playing on it.
BOOL BASS_Free();
// Frees every device and stops the notification thread, waiting for their threads; what was
// not delivered yet is dropped. Runs by itself when the program ends; the engine starts again
// on the next BASS_Init. Never from a notification procedure.
void TerminarMotorDeAudio();
BOOL BASS_SetDevice(DWORD device);
DWORD BASS_GetDevice();  // (DWORD)-1 when none is initialised
int BASS_ErrorGetCode();  // of the calling thread's last call
// How many output devices exist besides device 0.
int BASS_CantidadDeDispositivos();

HPLUGIN BASS_PluginLoad(const char* file, DWORD flags);
BOOL BASS_PluginFree(HPLUGIN handle);

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                              DWORD flags);
// While set, the calling thread's BASS_StreamCreateFile gives up (BASS_ERROR_UNKNOWN) once
// *detener turns true, so a worker asked to stop need not finish opening an hour's recording.
// nullptr: never.
void DetenerAperturasDelHilo(const std::atomic<bool>* detener);
BOOL BASS_StreamFree(HSTREAM handle);

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
BOOL BASS_ChannelUpdate(DWORD handle, DWORD length);
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
DWORD BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask);
DWORD BASS_ChannelGetDevice(DWORD handle);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time);
BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
// Peak of the last ~20 ms played: low word left, high word right; (DWORD)-1 when not playing.
DWORD BASS_ChannelGetLevel(DWORD handle);
// Decoding streams only: signed 16-bit samples; (DWORD)-1 on error or at the end.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);

// The documented constant name of an error code; empty for codes that have none.
std::string BassErrorName(int codigo);

// Notifications fired and not yet delivered (or dropped): none is on its way once this is 0.
int NotificacionesDeAudioPendientes();
