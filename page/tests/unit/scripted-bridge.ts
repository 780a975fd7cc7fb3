// A stand-in for the shell's bridge global that a test scripts call by call.
// Every call stays pending until the test answers it, unless the test gave the
// command a standing answer with `always`.

import type { BridgeChannel, LauncherBridge } from '../../src/lib/bridge';

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
  settled: boolean;
}

type Standing = (args: Record<string, unknown> | undefined) => unknown;

export class ScriptedBridge implements LauncherBridge {
  calls: Call[] = [];
  callbacks = new Map<number, (payload: unknown) => void>();
  channels: Array<BridgeChannel<unknown>> = [];
  private standing = new Map<string, Standing>();
  private nextId = 1;

  Channel: LauncherBridge['Channel'];

  constructor() {
    const bridge = this;
    class Channel<T> implements BridgeChannel<T> {
      readonly id = bridge.nextId++;
      onmessage: (message: T) => void;
      constructor(onmessage?: (message: T) => void) {
        this.onmessage = onmessage ?? (() => {});
        bridge.channels.push(this as BridgeChannel<unknown>);
      }
      toJSON() {
        return `__CHANNEL__:${this.id}`;
      }
    }
    this.Channel = Channel as LauncherBridge['Channel'];
  }

  /** Answers every call of `cmd` with `answer(args)`; a thrown value rejects. */
  always(cmd: string, answer: Standing): this {
    this.standing.set(cmd, answer);
    return this;
  }

  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const call: Call = {
        cmd,
        args,
        resolve: resolve as (value: unknown) => void,
        reject,
        settled: false
      };
      this.calls.push(call);
      const standing = this.standing.get(cmd);
      if (standing) {
        call.settled = true;
        try {
          resolve(standing(args) as T);
        } catch (failure) {
          reject(failure);
        }
      }
    });
  }

  transformCallback<T>(callback: (payload: T) => void): number {
    const id = this.nextId++;
    this.callbacks.set(id, callback as (payload: unknown) => void);
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  names(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  count(cmd: string): number {
    return this.calls.filter((call) => call.cmd === cmd).length;
  }

  pending(cmd: string): Call {
    const call = this.calls.find((c) => c.cmd === cmd && !c.settled);
    if (!call) throw new Error(`no pending call of ${cmd}; calls: ${this.names().join(', ')}`);
    return call;
  }

  /** Answers the oldest pending call of `cmd`. */
  answer(cmd: string, value: unknown): Call {
    const call = this.pending(cmd);
    call.settled = true;
    call.resolve(value);
    return call;
  }

  /** Fails the oldest pending call of `cmd` with an error text, as the launcher does. */
  fail(cmd: string, text: string): Call {
    const call = this.pending(cmd);
    call.settled = true;
    call.reject(text);
    return call;
  }

  /** Sends an event to every registered listener callback. */
  emit(payload: unknown): void {
    for (const callback of this.callbacks.values()) callback({ event: 'download-progress', id: 1, payload });
  }
}
