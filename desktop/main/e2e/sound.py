"""A private PulseAudio server for one end-to-end case, in the desktop's own runtime folder (so that the
program under test and its capture program find it), with a null sink at 48 kHz and tone players."""

import math
import os
import struct
import subprocess
import wave

from harness import wait_until


class SoundServer:
    def __init__(self, desktop):
        self.desktop = desktop
        folder = os.path.join(desktop.home, "sound")
        os.makedirs(folder)
        self.folder = folder
        config = os.path.join(folder, "server.pa")
        with open(config, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                    "load-module module-null-sink sink_name=ci_sink rate=48000 channels=2 format=s16le\n"
                    "set-default-sink ci_sink\n"
                    "set-default-source ci_sink.monitor\n")
        desktop.start(["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                       "--use-pid-file=no", "--disallow-exit"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.pactl("info"), 20, "the sound server")
        # The idle null sink sleeps in long blocks: keep a stream on it and wake it up.
        desktop.start(["sh", "-c", "exec pacat -p --latency-msec=40 </dev/zero"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pactl("suspend-sink", "ci_sink", "1")
        self.pactl("suspend-sink", "ci_sink", "0")

    def pactl(self, *args):
        result = subprocess.run(["pactl", *args], env=self.desktop.env, capture_output=True, timeout=10)
        return result.returncode == 0

    def play_tone(self, frequency, seconds=60):
        """A player of a sine tone (amplitude 0.4, 16-bit stereo at 48 kHz)."""
        path = os.path.join(self.folder, f"tone-{frequency}.wav")
        if not os.path.exists(path):
            frames = bytearray()
            period = 48000 // math.gcd(48000, frequency)  # one whole number of cycles, repeated
            cycle = bytearray()
            for i in range(period):
                value = int(0.4 * 32767 * math.sin(2 * math.pi * frequency * i / 48000))
                cycle += struct.pack("<hh", value, value)
            while len(frames) < seconds * 48000 * 4:
                frames += cycle
            with wave.open(path, "wb") as out:
                out.setnchannels(2)
                out.setsampwidth(2)
                out.setframerate(48000)
                out.writeframes(bytes(frames))
        return self.desktop.start(["paplay", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def capture_programs(parent):
    """The capture programs whose parent is the process `parent` (zombies included)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == parent and name.startswith("quibly-app-aud"):
            found.append(int(entry))
    return found
