#!/usr/bin/python3
"""The cluster recipes of docs/cluster/: docs/cluster/capture-slurm.sh run end to end on a real Slurm
(slurmctld and slurmd of the test's own, on 127.0.0.1 from a private configuration), and the
Kubernetes manifest read for what it needs.

Run through ctest (tests/CMakeLists.txt), which sets ORVANEL_SOURCE and ORVANEL_BINARY, one test per
call: capture_cluster_test.py CaptureCluster.test_name.
"""
import glob
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get('ORVANEL_BINARY', os.path.join(SOURCE, 'build', 'orvanel'))
RECIPE = os.path.join(SOURCE, 'docs', 'cluster', 'capture-slurm.sh')
CAPTURE = os.path.join(SOURCE, 'tools', 'capture.sh')
# the bundled demo, short and small: 4 s at 5 frames per second, 21 frames
OPTIONS = ['--fps', '5', '--size', '160x120', '--lossless']


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def decoded(video):
    run = subprocess.run(['ffmpeg', '-v', 'error', '-i', video, '-map', '0:v', '-f', 'rawvideo', '-'],
                         capture_output=True, check=True)
    return run.stdout, run.stderr.decode(errors='replace')


class SlurmCluster:
    """A Slurm of one node, this machine, for the test alone: controller and node daemon in the
    foreground on 127.0.0.1, on ports picked free now, with their state, spool and logs in a scratch
    directory and no authentication daemon (auth/none)."""

    def __init__(self, root):
        self.root = root
        for name in ('state', 'spool'):
            os.makedirs(os.path.join(root, name))
        node = socket.gethostname()
        self.conf = os.path.join(root, 'slurm.conf')
        with open(self.conf, 'w') as f:
            f.write('ClusterName=orvaneltest\nSlurmctldHost=%(node)s(127.0.0.1)\nSlurmctldPort=%(ctld)d\n'
                    'SlurmdPort=%(slurmd)d\nAuthType=auth/none\nCredType=cred/none\n'
                    'ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\nSelectType=select/cons_tres\n'
                    'SelectTypeParameters=CR_Core\nSchedulerType=sched/builtin\n'
                    'AccountingStorageType=accounting_storage/none\nJobAcctGatherType=jobacct_gather/none\n'
                    'JobCompType=jobcomp/none\nMpiDefault=none\nReturnToService=2\nSlurmUser=%(user)s\n'
                    'StateSaveLocation=%(root)s/state\nSlurmdSpoolDir=%(root)s/spool\n'
                    'SlurmctldPidFile=%(root)s/slurmctld.pid\nSlurmdPidFile=%(root)s/slurmd.pid\n'
                    'SlurmctldLogFile=%(root)s/slurmctld.log\nSlurmdLogFile=%(root)s/slurmd.log\n'
                    'NodeName=%(node)s NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN\n'
                    'PartitionName=capture Nodes=%(node)s Default=YES MaxTime=INFINITE State=UP\n'
                    % {'node': node, 'ctld': free_port(), 'slurmd': free_port(), 'root': root,
                       'user': os.environ.get('USER', 'root')})
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        self.daemons = []
        for command in (['slurmctld', '-D', '-i'], ['slurmd', '-D']):
            with open(os.path.join(root, command[0] + '.out'), 'w') as log:
                self.daemons.append(subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            state = subprocess.run(['sinfo', '-h', '-o', '%T'], env=self.env, capture_output=True, text=True)
            if state.stdout.strip() == 'idle':
                return
            time.sleep(0.5)
        self.close()
        raise RuntimeError('the test Slurm did not come up: ' + self.logs())

    def logs(self):
        text = ''
        for name in ('slurmctld.out', 'slurmd.out'):
            with open(os.path.join(self.root, name), errors='replace') as f:
                text += f.read()[-2000:]
        return text

    def jobs(self):
        """The jobs Slurm still holds: id, name and state, one a line."""
        run = subprocess.run(['squeue', '-h', '-o', '%i %j %T %r'], env=self.env, capture_output=True, text=True,
                             check=True)
        return run.stdout.strip()

    def wait_until_empty(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.jobs():
                return True
            time.sleep(1)
        return False

    def close(self):
        subprocess.run(['scancel', '--quiet', '--full', '-u', os.environ.get('USER', 'root')], env=self.env,
                       capture_output=True)
        for daemon in reversed(self.daemons):
            daemon.terminate()
            try:
                daemon.wait(timeout=30)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()


class CaptureCluster(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='orvanel-cluster-')
        self.demo = os.path.join(self.scratch, 'demo')
        shutil.copytree(os.path.join(SOURCE, 'demo'), self.demo, ignore=shutil.ignore_patterns('video', 'screen*.tga'))
        # the first four seconds: a short demo keeps the cluster's tasks short
        with open(os.path.join(self.demo, 'demo.kvs')) as f:
            settings = f.read()
        with open(os.path.join(self.demo, 'demo.kvs'), 'w') as f:
            f.write(re.sub(r'(?m)^demo_end .*$', 'demo_end 4', settings))
        self.env = dict(os.environ, SDL_AUDIODRIVER='dummy')
        # a name that breaks any shell that reads it: the test fails if the marker appears
        self.marker = os.path.join(self.scratch, 'marker')
        self.outdir = os.path.join(self.scratch, "out it's; $(touch %s) `touch %s` \"q\" 100%%d" % (self.marker, self.marker))
        os.makedirs(self.outdir)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def single(self):
        out = os.path.join(self.scratch, 'single.mp4')
        run = subprocess.run([CAPTURE, '--binary', BINARY, *OPTIONS, '--out', out, self.demo], env=self.env,
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 0, run.stderr)
        return out

    def recipe(self, slurm, out, *options):
        run = subprocess.run([RECIPE, self.demo, out, '3', '--binary', options[0] if options else BINARY, *OPTIONS],
                             env=dict(self.env, **{'SLURM_CONF': slurm.conf}), capture_output=True, text=True,
                             timeout=600)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertRegex(run.stdout, r'capture-slurm: 3 chunks in array job \d+')
        return run

    def test_the_slurm_recipe_gives_the_single_process_video(self):
        reference = self.single()
        slurm = SlurmCluster(os.path.join(self.scratch, 'slurm'))
        try:
            out = os.path.join(self.outdir, 'demo.mp4')
            self.recipe(slurm, out)
            emptied = slurm.wait_until_empty(900)
            left = slurm.jobs()
        finally:
            slurm.close()
        self.assertTrue(emptied, 'jobs still held: ' + left)
        with open(out + '.join.log', errors='replace') as f:
            joined = f.read()
        self.assertTrue(os.path.exists(out), joined)
        pictures, errors = decoded(out)
        expected, _ = decoded(reference)
        self.assertEqual(errors, '')
        self.assertEqual(len(pictures), len(expected))
        self.assertTrue(pictures == expected, 'decoded frames differ from the single-process capture')
        # each chunk was an array task of its own; the join cleaned up the parts
        self.assertFalse(os.path.exists(out + '.parts'))
        self.assertFalse(os.path.exists(self.marker), 'a path was run as a command')

    def test_a_chunk_that_fails_leaves_no_pending_job_and_says_why(self):
        # an engine that refuses the middle chunk's range, every time, wherever the plan puts its
        # boundaries: the demo's frames are 0-19 in three chunks
        wrapper = os.path.join(self.scratch, 'orvanel-wrapper')
        with open(wrapper, 'w') as f:
            f.write('#!/bin/bash\ncase " $* " in *" --frames - "*) ;; *) exec %s "$@" ;; esac\n'
                    'while IFS= read -r range; do\n'
                    '  case $range in 0-*|*-19) ;; *) echo "Error: the test refuses frames $range" >&2; exit 1 ;; esac\n'
                    '  echo "$range"\n'
                    'done | %s "$@"\n' % (shlex.quote(BINARY), shlex.quote(BINARY)))
        os.chmod(wrapper, 0o755)
        slurm = SlurmCluster(os.path.join(self.scratch, 'slurm'))
        try:
            out = os.path.join(self.outdir, 'failing.mp4')
            self.recipe(slurm, out, wrapper)
            emptied = slurm.wait_until_empty(900)
            left = slurm.jobs()
        finally:
            slurm.close()
        self.assertTrue(emptied, 'jobs left pending: ' + left)
        self.assertFalse(os.path.exists(out))
        with open(out + '.join.log', errors='replace') as f:
            report = f.read()
        self.assertRegex(report, r'capture: chunk 1 \(frames ([1-9]\d*-\d+)\) on \S+: Error: the test refuses frames \1\n')
        self.assertRegex(report, r'capture-slurm: chunks of array job \d+ failed .*: no video')
        # the other chunks' segments stay for a second run
        self.assertEqual(len(glob.glob(out + '.parts/orvanel-capture-*/segments/*.mp4')), 2)
        self.assertFalse(os.path.exists(self.marker), 'a path was run as a command')

    def test_the_kubernetes_manifest_states_what_it_needs(self):
        path = os.path.join(SOURCE, 'docs', 'cluster', 'capture-k8s.yaml')
        with open(path) as f:
            text = f.read()
        chunks, join = list(yaml.safe_load_all(text))
        template = chunks['spec']['template']['spec']
        # per-index retries need Indexed completion, pods that are not restarted in place, and a
        # Kubernetes that has them on by default; the manifest says which
        self.assertEqual(chunks['spec']['completionMode'], 'Indexed')
        self.assertGreaterEqual(chunks['spec']['backoffLimitPerIndex'], 1)
        self.assertEqual(template['restartPolicy'], 'Never')
        version = re.search(r'^# Needs Kubernetes (\d+)\.(\d+) or later', text, re.M)
        self.assertTrue(version, 'the manifest does not state the Kubernetes it needs')
        self.assertGreaterEqual((int(version.group(1)), int(version.group(2))), (1, 29))
        self.assertEqual(chunks['apiVersion'], 'batch/v1')
        # the chunk index reaches the chunk command as one word of its own
        command = template['containers'][0]
        self.assertEqual(command['command'], ['/bin/bash', '-c'])
        self.assertIn('"$JOB_COMPLETION_INDEX"', command['args'][0])
        self.assertIn('tools/capture/capture_chunk.sh', command['args'][0])
        join_command = join['spec']['template']['spec']['containers'][0]['command']
        self.assertIn('--resume', join_command)
        for job in (chunks, join):
            self.assertEqual(job['spec']['template']['spec']['volumes'][0]['persistentVolumeClaim']['claimName'], 'capture')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
