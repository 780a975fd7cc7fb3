import { afterEach, describe, expect, it } from 'vitest';
import {
  displayCode,
  failureText,
  formatCountdown,
  formatReleaseDate,
  formatSize,
  formatVersion,
  levelTable,
  metaLine,
  playerStatusText,
  portraitAlt,
  portraitEyebrow,
  portraitFor,
  portraitTitle,
  primaryLabel,
  progressPercentText,
  releaseLine,
  shownReleaseNotes,
  technicalNotePattern
} from '../../src/lib/rules';
import type { InstallState, UpdateCheckResult } from '../../src/lib/types';

const notInstalled: InstallState = { installed: false, installedVersion: null, installDirectory: 'x' };
const installed: InstallState = { installed: true, installedVersion: '0.3.0-preview.1', installDirectory: 'x' };

function offer(updateAvailable: boolean, extra: Partial<UpdateCheckResult> = {}): UpdateCheckResult {
  return {
    version: '0.4.0-preview',
    channel: 'preview',
    publishedAt: '2026-09-03T18:00:00Z',
    serverName: 'Tarq Velmora',
    releaseNotes: [],
    downloadBytes: 20971520,
    updateAvailable,
    ...extra
  };
}

describe('formatSize', () => {
  it.each([
    [0, '0 MB'],
    [null, '0 MB'],
    [undefined, '0 MB'],
    [1, '0.0 MB'],
    [1572864, '1.5 MB'],
    [262144, '0.3 MB'], // 0.25 MiB rounds half up
    [3827303, '3.7 MB'],
    [10485760, '10.0 MB'],
    [10485761, '10 MB'],
    [12058624, '12 MB'],
    [20971520, '20 MB']
  ])('%s bytes give %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('formatVersion', () => {
  it.each([
    ['0.4.5-preview.2', '0.4.5'],
    ['1.2-PREVIEW', '1.2'],
    ['0.3.0-Preview', '0.3.0'],
    ['1.0-preview.x', '1.0-preview.x'],
    ['1.0-preview.2-fix', '1.0-preview.2-fix'],
    ['1.0-preview-preview', '1.0-preview'],
    ['2.0', '2.0'],
    ['', '—'],
    [null, '—'],
    [undefined, '—']
  ])('%s shows as %s', (version, text) => {
    expect(formatVersion(version)).toBe(text);
  });
});

describe('formatReleaseDate', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    ['UTC', '2026-09-03', 'Sep 3, 2026'],
    ['America/New_York', '2026-09-03', 'Sep 2, 2026'],
    ['Asia/Tokyo', '2026-09-03', 'Sep 3, 2026'],
    ['UTC', '2026-09-03T18:00:00Z', 'Sep 3, 2026'],
    ['Asia/Kolkata', '2026-09-03T18:00:00Z', 'Sep 3, 2026'], // +05:30
    ['Asia/Dhaka', '2026-09-03T18:00:00Z', 'Sep 4, 2026'], // +06:00
    ['America/Los_Angeles', '2026-09-03T23:30:00', 'Sep 3, 2026'], // no offset: local time
    ['UTC', '', 'Latest build'],
    ['UTC', 'next tuesday', 'Latest build'],
    ['UTC', null, 'Latest build']
  ])('in %s, %s shows as %s', (tz, text, shown) => {
    process.env.TZ = tz;
    expect(formatReleaseDate(text)).toBe(shown);
  });
});

describe('release notes', () => {
  it.each([
    ['New monsters join the grovewick.', false],
    ['Faster API responses.', true],
    ['Servers and APIs got faster.', false],
    ['Better support for controllers.', false],
    ['Moved to a new PORT', true],
    ['SHA-256 checks', true],
    ['sha256 checks', true],
    ['New package identity for the store', true],
    ['New package  identity', false],
    ['storage identifier changed', true],
    ['We deployed a fix', true],
    ['deployments are quicker', false],
    ['pm2 restarts', true],
    ['launcher_fix', false],
    ['Manifest-driven rewards', true]
  ])('"%s" is technical: %s', (note, technical) => {
    expect(technicalNotePattern.test(note)).toBe(technical);
  });

  it('keeps the first three player notes, trimmed, and falls back when none is left', () => {
    const five = ['  Yard decorations.  ', 'The API is faster.', '   ', 'Monster hats.', 'Night mode.'];
    expect(shownReleaseNotes(offer(false, { releaseNotes: five }))).toEqual([
      'Yard decorations.',
      'Monster hats.',
      'Night mode.'
    ]);
    expect(shownReleaseNotes(offer(false, { releaseNotes: ['A', 'B', 'C', 'D'] }))).toEqual(['A', 'B', 'C']);
    const fallback = ['Game news will appear here when a new update is announced.'];
    expect(shownReleaseNotes(offer(false, { releaseNotes: ['Server move', ' '] }))).toEqual(fallback);
    expect(shownReleaseNotes(null)).toEqual(fallback);
  });

  it('writes the release line from the offer, or the installed version without one', () => {
    expect(releaseLine(installed, offer(true))).toBe('Game v0.4.0 · Sep 3, 2026');
    expect(releaseLine(installed, null)).toBe('Game v0.3.0 · Latest build');
    expect(releaseLine(notInstalled, null)).toBe('Game v— · Latest build');
  });
});

describe('primary button, meta line and status line', () => {
  it.each([
    [true, installed, offer(true), 'Preparing your yard…'],
    [false, notInstalled, null, 'Retry connection'],
    [false, installed, offer(true), 'Update game'],
    [false, installed, offer(false), 'Enter your yard'],
    [false, installed, null, 'Enter your yard'],
    [false, notInstalled, offer(true), 'Install game'],
    [false, notInstalled, offer(false), 'Install game']
  ])('busy %s: label %#', (busy, state, info, label) => {
    expect(primaryLabel(busy, state, info)).toBe(label);
  });

  it.each([
    [installed, offer(true), 'Update to v0.4.0'],
    [installed, offer(false), 'Game v0.3.0'],
    [notInstalled, offer(true), '20 MB download'],
    [notInstalled, offer(false, { downloadBytes: 1572864 }), '1.5 MB download'],
    [installed, null, 'Installed v0.3.0'],
    [notInstalled, null, 'Release unavailable']
  ])('meta line %#: %s', (state, info, text) => {
    expect(metaLine(state as InstallState, info)).toBe(text);
  });

  it.each([
    [true, false, installed, offer(true), 'Preparing your yard…'],
    [false, false, installed, offer(true), 'Finish Discord setup'],
    [false, true, installed, offer(true), 'Game update available'],
    [false, true, installed, offer(false), 'Ready to play'],
    [false, true, installed, null, 'Ready to play'],
    [false, true, notInstalled, offer(true), 'Ready to install']
  ])('status %#: %s', (busy, verified, state, info, text) => {
    expect(playerStatusText(busy, verified, state, info)).toBe(text);
  });
});

describe('level portraits', () => {
  it('has seventeen rows with the portrait ids out of order', () => {
    expect(levelTable.map((row) => row.id).join(' ')).toBe(
      'C1 C2 C3 C4 C5 C6 C7 C8 C16 C9 C17 C10 C11 C15 C14 C13 C12'
    );
    expect(levelTable.map((row) => row.from)).toEqual([
      1, 3, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 36, 40, 45, 50, 56
    ]);
    expect(new Set(levelTable.map((row) => row.name)).size).toBe(17);
  });

  it.each([
    [1, '/portraits/C1.jpg', `Next portrait: ${levelTable[1].name} at level 3`],
    [2, '/portraits/C1.jpg', `Next portrait: ${levelTable[1].name} at level 3`],
    [23, '/portraits/C16.jpg', `Next portrait: ${levelTable[9].name} at level 26`],
    [55, '/portraits/C13.jpg', `Next portrait: ${levelTable[16].name} at level 56`],
    [56, '/portraits/C12.jpg', 'Final portrait reached'],
    [900, '/portraits/C12.jpg', 'Final portrait reached']
  ])('level %i shows %s', (level, image, title) => {
    const portrait = portraitFor(level);
    expect(portrait?.image).toBe(image);
    expect(portraitTitle(portrait)).toBe(title);
    expect(portraitEyebrow(portrait)).toBe(`LEVEL ${level} · ${portrait?.row.name}`);
    expect(portraitAlt(portrait)).toBe(`${portrait?.row.name} — level ${level} portrait`);
  });

  it.each([[0], [null], [undefined], [-3], [2.5], [Number.NaN]])('level %s has no portrait', (level) => {
    const portrait = portraitFor(level);
    expect(portrait).toBeNull();
    expect(portraitEyebrow(portrait)).toBe('COMMANDER');
    expect(portraitTitle(portrait)).toBeUndefined();
    expect(portraitAlt(portrait)).toBe('');
  });
});

describe('small texts', () => {
  it.each([
    [0, '0%'],
    [null, '0%'],
    [5, '5%'],
    [42.5, '43%'],
    [99.4, '99%'],
    [100, '100%']
  ])('percent %s shows %s', (percent, text) => {
    expect(
      progressPercentText({ stage: 'x', message: '', downloadedBytes: 0, totalBytes: 0, percent })
    ).toBe(text);
  });

  it.each([
    [600, '10:00'],
    [599, '9:59'],
    [65, '1:05'],
    [9, '0:09'],
    [0, '0:00']
  ])('%i seconds count down as %s', (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });

  it('shows a code with its dash and turns failures into their text', () => {
    expect(displayCode('TQVR7K2M')).toBe('TQVR-7K2M');
    expect(failureText(new Error('Sign in to the launcher first.'))).toBe('Sign in to the launcher first.');
    expect(failureText('SESSION_EXPIRED: gone')).toBe('SESSION_EXPIRED: gone');
    expect(failureText({ message: 'from another realm' })).toBe('from another realm');
    expect(failureText(42)).toBe('42');
  });
});
