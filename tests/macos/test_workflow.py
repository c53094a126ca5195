"""The Mac workflow parses, runs on Apple-silicon and Intel runners of the
newest macOS, each checking its processor, runs only this project's own
scripts, which exist, and actions that run on a current Node."""

import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
WORKFLOW = os.path.join(ROOT, ".github", "workflows", "macos.yml")

try:
    import yaml
except ImportError:  # a Mac's python3 may lack it; Linux's test run installs it
    yaml = None


@unittest.skipIf(yaml is None, "no PyYAML")
class WorkflowTest(unittest.TestCase):
    def setUp(self):
        with open(WORKFLOW) as file:
            self.workflow = yaml.safe_load(file)
        self.job = self.workflow["jobs"]["build"]
        self.runs = [step["run"] for step in self.job["steps"] if "run" in step]

    def test_it_runs_on_every_push_on_both_kinds_of_mac(self):
        # YAML 1.1 reads the key "on" as true.
        triggers = self.workflow.get("on", self.workflow.get(True))
        self.assertIn("push", triggers)
        legs = self.job["strategy"]["matrix"]["include"]
        self.assertEqual(self.job["runs-on"], "${{ matrix.runner }}")
        # An Intel Mac and an Apple-silicon one of the newest macOS: the
        # universal release runs natively on both; each leg checks that it
        # runs on the processor it names.
        runners = {leg["runner"]: leg["arch"] for leg in legs}
        self.assertEqual(runners.get("macos-26"), "arm64", runners)
        self.assertEqual(runners.get("macos-26-intel"), "x86_64", runners)
        for runner, arch in runners.items():
            self.assertEqual(arch, "x86_64" if runner.endswith("-intel") else "arm64", runner)
        self.assertEqual(self.job["steps"][0]["run"], 'test "$(uname -m)" = "${{ matrix.arch }}"')

    def test_the_scripts_it_runs_exist(self):
        for command in self.runs:
            for script in re.findall(r"\b(?:scripts|tests)/[\w./-]+\.(?:sh|py)\b", command):
                self.assertTrue(os.path.isfile(os.path.join(ROOT, script)), script)

    def test_actions_run_on_a_current_node(self):
        # Node 20 left the runners in September 2026: each action's first
        # major version on a newer one.
        oldest = {"actions/checkout": 5, "actions/upload-artifact": 6}
        uses = [step["uses"] for step in self.job["steps"] if "uses" in step]
        for action in uses:
            name, version = action.split("@")
            with self.subTest(action):
                self.assertIn(name, oldest, "an action the table does not know")
                self.assertGreaterEqual(int(version.lstrip("v").split(".")[0]), oldest[name])
        self.assertIn("~/Library/Logs/DiagnosticReports/", self.job["steps"][-1]["with"]["path"])


if __name__ == "__main__":
    unittest.main()
