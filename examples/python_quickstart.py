"""A first session with the module from Python, cell by cell (run it whole, or cell by cell in an editor that
knows ``# %%``). It runs on the simulated module; for hardware, change RESOURCE and drop the vexlo.sim parts.
NumPy is optional: without it the waveform is a list and the scope cell is skipped.

    VEXLO_LIBRARY=build/default PYTHONPATH=python /usr/bin/python3 examples/python_quickstart.py
"""

# %% Open the module: the resource manager comes and goes with it.
import warnings

try:
    import numpy as np
except ImportError:  # NumPy is optional: lists work too, the scope needs NumPy
    np = None

import vexlo
import vexlo.sim

RESOURCE = vexlo.sim.DEFAULT_RESOURCE  # "PXI0::CHASSIS1::SLOT2::INSTR"

with vexlo.open(RESOURCE) as module:
    print(module.identity)

    # %% A DC level: 5 V on channel 1, relay closed. The module latches a new level at the channel's next trigger.
    ch1 = module.channels[1]
    ch1.configure_output("dc", "voltage")
    ch1.dc_level = 5.0
    ch1.connect()
    ch1.configure_trigger(vexlo.VEXLO_TRIG_SOFTWARE)
    ch1.initiate()
    print(f"channel 1 is set to {ch1.dc_level:.4f} V; its DC code gives {vexlo.sim.module().dc_output(1):.4f} V")

    # %% Errors are exceptions with the status, its name and meaning.
    try:
        ch1.dc_level = 35.0
    except vexlo.InvalidParameterError as error:
        # The argument, its value with its unit and the valid range, as the vexlo tool prints them.
        print(f"refused: {error}")
        print(f"  argument {error.argument}, value {error.value}, valid {error.valid}")

    # %% 4 mA on channel 2, in current mode.
    ch2 = module.channels[2]
    ch2.output_mode = "current"
    ch2.dc_level = 0.004

    # %% A waveform from NumPy (stored without a copy) or from a list: one period of a 0-10 V ramp.
    ch3 = module.channels[3]
    ch3.configure_output("waveform", "voltage")
    ramp = np.linspace(0.0, 10.0, 1000) if np is not None else [10.0 * i / 999 for i in range(1000)]
    ch3.waveform(ramp)
    ch3.configure_playback("continuous", sample_period_us=10.0)

    # %% A synthesised 1 kHz sine of 4 V peak to peak around 6 V on channel 4; one software trigger starts it and
    # latches channel 1's level.
    ch4 = module.channels[4]
    ch4.configure_output("waveform", "voltage")
    ch4.sine(frequency=1000.0, amplitude=4.0, offset=6.0)
    ch4.configure_trigger(vexlo.VEXLO_TRIG_SOFTWARE)
    ch4.initiate()
    module.trigger.force()

    # %% The simulated module's scope: 3 ms of channels 1 and 4 as NumPy arrays, plotted with Matplotlib.
    if np is None:
        print("(install python3-numpy for the scope)")
    else:
        scope = vexlo.sim.module().scope(channels=[1, 4], duration=3e-3, points=600)
        print(f"channel 4 spans {scope[4].min():.2f} V to {scope[4].max():.2f} V")
        try:
            import matplotlib

            matplotlib.use("Agg")
            scope.plot().figure.savefig("vexlo_scope.png")
            print("scope plot written to vexlo_scope.png")
        except ImportError:
            print("(install python3-matplotlib for the plot)")

    ch4.abort()
    ch1.abort()

# %% A module with default calibration opens with a warning, never an exception.
vexlo.sim.module().erase_data_flash()
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    with vexlo.open(RESOURCE) as module:
        module.channels[1].dc_level = 1.0
print(f"{len(caught)} warning: {caught[0].message}" if caught else "no warning")
vexlo.sim.reset()  # factory contents again
