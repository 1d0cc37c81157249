"""Runs a command with the stand-in Steam network around it: starts the hub, gives the command the
runtime library's folder, a signed-in user and the hub's control port (QM_STEAM_HUB_CONTROL) through
the environment, and ends the hub by its id afterwards. Exits with the command's code.
Usage: with_hub.py --hub steam_hub.py --steam-library libsteam_api.so [--timeout S] -- COMMAND..."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--steam-library", required=True)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    folder = tempfile.mkdtemp(prefix="qm_fuzz_hub_")
    port_file = os.path.join(folder, "ports")
    hub = subprocess.Popen([sys.executable, args.hub, "--port-file", port_file],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or hub.poll() is not None:
                print("with_hub: the stand-in hub did not start", file=sys.stderr)
                return 1
            time.sleep(0.05)
        with open(port_file) as ports:
            port, control_port = ports.read().split()[:2]
        library_dir = os.path.dirname(os.path.abspath(args.steam_library))
        env = dict(os.environ, QM_STEAM_HUB=port, QM_STEAM_HUB_CONTROL=control_port, QM_STEAM_ID="76561198000000001",
                   QM_STEAM_NAME="Fuzz",
                   LD_LIBRARY_PATH=library_dir + os.pathsep + os.environ.get("LD_LIBRARY_PATH", ""))
        run = subprocess.Popen(command, env=env)
        try:
            return run.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            run.kill()
            run.wait(timeout=10)
            print("with_hub: the command ran past %ss" % args.timeout, file=sys.stderr)
            return 1
    finally:
        hub.terminate()
        try:
            hub.wait(timeout=10)
        except subprocess.TimeoutExpired:
            hub.kill()
            hub.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
