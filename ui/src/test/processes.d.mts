export declare const repoRoot: string;
export declare const cliPath: string;
export declare function cliAvailable(): boolean;
export declare const soakRequested: boolean;
export declare const soakSeed: number;

export interface ServerEvent {
  clientEventId: string;
  sequence: number;
  type: string;
  photoKey: string | null;
  note: string | null;
  deliveries: number;
}

export interface ServerState {
  sessions: Record<
    string,
    {
      session: { orderId: string; status: string; lastEventSequence: number; version: number };
      items: { photoKey: string; state: string; note: string }[];
      events: ServerEvent[];
    }
  >;
  counters: Record<string, unknown>;
}

export interface LoggedRequest {
  number: number;
  method: string;
  path: string;
  route: string;
  status: number | null;
  fault: string | null;
}

export interface ErpServerProcess {
  baseUrl: string;
  control(method: "GET" | "POST", action: string, body?: unknown): Promise<unknown>;
  setFaults(faults: Record<string, unknown>): Promise<unknown>;
  clearFaults(): Promise<unknown>;
  reset(): Promise<unknown>;
  state(): Promise<ServerState>;
  requests(): Promise<LoggedRequest[]>;
  stop(): Promise<void>;
}

export declare function startErpServer(options: {
  token: string;
  extraArgs?: string[];
}): Promise<ErpServerProcess>;

export interface CliBridge {
  dataDir: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  close(): Promise<void>;
}

export declare function startCliBridge(): Promise<CliBridge>;

export declare function readConflictReports(
  dataDir: string,
): { sessionId: string; localJson: string; serverJson: string }[];
