/*
 * The simulated chassis behind the simulated VISA, reachable from C (and so from Python's ctypes): power cycles,
 * fault injection, register peek and poke, flash presets, the access trace, and a channel's output over time.
 *
 * It acts on the chassis of the libvexlo_simvisa.so.1 loaded in the process, the one the driver talks to when it
 * runs on the simulated VISA. Every function returns 0 on success and -1 for a slot without a simulated module,
 * a channel outside 1..16 or a null pointer; nothing else is reported.
 */
#ifndef VEXLO_SIMCTL_H
#define VEXLO_SIMCTL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the default population: factory modules, no sessions, no faults, an empty trace. */
int vexlo_simctl_reset_chassis(void);
/* Every register of the module in the slot to its power-up value; flash keeps its contents. */
int vexlo_simctl_power_cycle(int16_t slot);

/* The module as an earlier open left it: supplies started and INITIALISED set, so that the next open skips the
 * bring-up of the first open after power-up (a second of start-up pauses and the reset). */
int vexlo_simctl_mark_initialised(int16_t slot);

/* A BAR0 register's stored value, without side effects and without a trace entry. */
int vexlo_simctl_peek(int16_t slot, uint32_t offset, uint32_t* value);
int vexlo_simctl_poke(int16_t slot, uint32_t offset, uint32_t value);

/* Faults. fail_call: the k-th VISA call from now (1 = the next) returns status. add_fault: scope 0 any call,
 * 1 register accesses, 2 one operation (op 0 viOpenDefaultRM, 1 viOpen, 2 viClose, 3 viGetAttribute, 4 viIn32,
 * 5 viOut32); with has_offset only accesses at that offset; skip matching calls pass first; persistent: every
 * matching call after them fails. */
int vexlo_simctl_fail_call(uint64_t k, int32_t status);
int vexlo_simctl_add_fault(int scope, int op, int has_offset, uint64_t offset, uint64_t skip, int32_t status,
                           int persistent);
int vexlo_simctl_clear_faults(void);
/* What the fault controls tell about a time-out just returned (see the support library's VexloTimeoutFacts): the
 * register access the last injected fault failed with VI_ERROR_TMO (taken once), and the flash devices of the
 * module at resource (may be NULL) made not to answer. */
struct VexloTimeoutFacts;
int vexlo_simctl_timeout_facts(const char* resource, struct VexloTimeoutFacts* facts);
/* PCI_ID reads another word (0xFFFFFFFF: the module was removed); restore = 1 gives the module its own back. */
int vexlo_simctl_override_pci_id(int16_t slot, int restore, uint32_t word);
/* A channel whose analog output is off by this much (volts or amperes) on every level. */
int vexlo_simctl_set_output_error(int16_t slot, uint16_t channel, double error);

/* Waveform memory faults: data line bit (0-63) of every word reads back at level; the word at a byte address
 * reads back with bit 0-63 inverted; both undone by clear_memory_faults (a power cycle keeps them). */
int vexlo_simctl_stick_memory_data_line(int16_t slot, unsigned bit, int level);
int vexlo_simctl_flip_memory_bit(int16_t slot, uint32_t address, unsigned bit);
int vexlo_simctl_clear_memory_faults(int16_t slot);

/* Flash presets: the whole data flash erased (no identity texts, no calibration records), or only the
 * identity texts. */
int vexlo_simctl_erase_data_flash(int16_t slot);
int vexlo_simctl_erase_identity_flash(int16_t slot);

/* The access trace: on or off, cleared, and its length. */
int vexlo_simctl_trace_enable(int on);
int vexlo_simctl_trace_clear(void);
int vexlo_simctl_trace_size(uint64_t* size);
/* Entry i of the trace: operation (as above), offset, value, status and time (seconds on the simulation clock). */
int vexlo_simctl_trace_entry(uint64_t i, int* op, uint64_t* offset, uint32_t* value, int32_t* status,
                             double* time);

/* Register misuse the module saw (an unknown, misaligned or wrongly accessed register), one text each. */
int vexlo_simctl_violation_count(int16_t slot, uint64_t* count);
/* Text i, cut to size bytes with a terminating NUL. */
int vexlo_simctl_violation(int16_t slot, uint64_t i, char* text, uint64_t size);
int vexlo_simctl_clear_violations(int16_t slot);

/* Open VISA sessions (resource managers and instruments) and the simulation clock in seconds. */
int vexlo_simctl_open_session_count(uint64_t* count);
int vexlo_simctl_now(double* seconds);
/* Why the simulated modules' state could not last be loaded or saved ("" after a success), cut to size - 1. */
int vexlo_simctl_state_error(char* text, uint64_t size);

/* The level the channel's DC code gives now (whether or not a trigger latched it), and what the channel drives
 * at its terminal at count instants start + k x interval (seconds on the simulation clock): the DC level or the
 * waveform sample its playback holds then, in volts or amperes by the range latched at its last trigger, and 0
 * while its output relay is open. */
int vexlo_simctl_dc_output(int16_t slot, uint16_t channel, double* level);
/* When the channel's playback last latched a trigger (triggered = 0: not since power-up). */
int vexlo_simctl_last_trigger(int16_t slot, uint16_t channel, int* triggered, double* time);
int vexlo_simctl_sample_output(int16_t slot, uint16_t channel, double start, double interval, uint64_t count,
                               double* levels);

/* The DAC codes of samples first to first + count - 1 of the channel's waveform region, as playback reads them. */
int vexlo_simctl_read_samples(int16_t slot, uint16_t channel, uint32_t first, uint32_t count, uint16_t* codes);

#ifdef __cplusplus
}
#endif

#endif /* VEXLO_SIMCTL_H */
